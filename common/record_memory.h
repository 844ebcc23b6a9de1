// What a book's clients may still hold on their pages of records that were since deleted or
// changed: texts kept per book file and per record, for the life of the process. A pool object
// that closes a book when idle, or takes up another, loses nothing of it; the book opened again
// in any object still knows its records' earlier texts.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qirn::record_memory {

// The texts kept under a record (the oldest first), "" keys allowed. `list` names the kind of
// memory ("deleted vouchers", ...).
std::vector<std::string> Texts(std::string_view book, std::string_view list, std::string_view key);

// Keeps text under the record unless it is kept there already; a record keeps its last
// `kept` texts, a book its last kKeysABook records of a list.
void Keep(std::string_view book, std::string_view list, std::string_view key,
          const std::string& text, size_t kept);

// Forgets a record of a list.
void Forget(std::string_view book, std::string_view list, std::string_view key);

// Forgets everything of a book file: another book is about to stand under its name.
void ForgetBook(std::string_view book);

inline constexpr size_t kKeysABook = 4096;

}  // namespace qirn::record_memory
