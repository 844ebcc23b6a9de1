// Keys that leave their records: the owner of a book file names tables and their key fields,
// and hears, as it happens, of every record of them that is deleted, cleared away or given
// another text in a key field. The cursors tell it from inside the table layer, so a change
// is heard whichever command made it. Nothing here writes; the listener must not either.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace qirn {

class KeyWatch {
 public:
  // At most this many key fields of a table are watched.
  static constexpr int kMostFields = 4;

  virtual ~KeyWatch() = default;
  // Whether it listens now: a step that accounts for its own changes may stop it for a while,
  // and the cursors then spare the reading of the keys.
  virtual bool Listening() const { return true; }
  // The key fields of a table, by name; empty when the table is not watched.
  virtual std::span<const std::string> KeyFieldsOf(std::string_view table) const = 0;
  // A record of the table leaves the key it held: its key fields' stored texts, in the order
  // KeyFieldsOf names them ("" for a field the table lacks).
  virtual void KeyLeft(std::string_view table, std::span<const std::string> key) = 0;
  // Every record of the table leaves its key at once (the table cleared whole).
  virtual void AllKeysLeft(std::string_view table) = 0;
};

}  // namespace qirn
