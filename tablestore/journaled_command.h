// A journaled command as one scope: its journal record, its worker, the record's size line;
// and how its reply says it was refused. A refused command, whatever its refusal text, leaves
// no journal record (a rebuild from the journal never meets it) and, as a rule, nothing else.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"

namespace qirn {

// The replies by which one journaled command says it was refused: its one refusal text, or
// every reply but the ones that say it was done. A command whose refusals have more than one
// text names its done replies: a refusal of another text would leave its record in the
// journal, and a replay, which skips the command's checks, would carry out what the live book
// refused.
class Refusals {
 public:
  // A reply that says the command was done: a whole text, or every text that begins so.
  struct Done {
    Done(std::string_view whole) : text(whole) {}
    Done(const char* whole) : text(whole) {}
    Done(const std::string& whole) : text(whole) {}
    std::string text;
    bool head = false;
  };
  static Done StartingWith(std::string_view head) {
    Done d(head);
    d.head = true;
    return d;
  }

  // One refusal text, which is also the reply when the journal refuses the command's texts.
  // The empty reply is a refusal only while the command has changed nothing: several commands
  // answer success empty as well, and make their refusals before they write.
  Refusals(std::string_view reply) : reply_(reply) {}
  Refusals(const char* reply) : Refusals(std::string_view(reply)) {}
  Refusals(const std::string& reply) : Refusals(std::string_view(reply)) {}

  // Every reply but the `done` ones is a refusal, the empty one included; `reply` is the
  // answer when the journal refuses the command's texts.
  static Refusals AllBut(std::string_view reply, std::initializer_list<Done> done) {
    Refusals r(reply);
    r.done_.assign(done.begin(), done.end());
    r.all_but_ = true;
    return r;
  }

  // Whether `reply` is a refusal of a command that has (or has not) changed the book.
  bool Refuses(std::string_view reply, bool changed) const {
    if (all_but_) {
      for (const Done& d : done_) {
        if (d.head ? reply.starts_with(d.text) : reply == d.text) return false;
      }
      return true;
    }
    return reply == reply_ && (!reply.empty() || !changed);
  }

  // The reply when the journal refuses the command's texts.
  const std::string& Reply() const { return reply_; }

 private:
  std::string reply_;
  std::vector<Done> done_;
  bool all_but_ = false;
};

// What a refusal made after the command wrote does with those writes: throws the command away
// whole (the rule), or keeps them with the command's record, for a refusal that answers for one
// part of the work while another part stands.
enum class RefusalWrites { kLeavesNothing, kKeepsWrites };

// The whole command: its record written through `journal` (a cursor on `db`), the worker, then
// the size line, which is written also when the worker throws. It is one command scope: a crash
// or an exception at any point leaves the book and the journal as they were before. A refused
// command leaves no record, and (see RefusalWrites) nothing it wrote; inside a wider scope that
// scope's whole command is thrown away with it. A text that would forge journal lines is
// refused before the worker runs, with refusals.Reply().
template <class Worker>
std::string RunJournaled(TBaseDB& db, TBaseTable& journal, std::string_view command,
                         std::string_view para, std::string_view data, const Refusals& refusals,
                         Worker&& worker, RefusalWrites writes = RefusalWrites::kLeavesNothing) {
  CommandScope scope(db);
  if (!journal.WriteJournal(command, para, data)) return refusals.Reply();
  const int64_t record_at = db.journal_record_at;
  std::string reply;
  bool size_line_due = true;
  bool throw_away = false;
  {
    struct SizeLine {
      TBaseTable* journal;
      const bool* due;
      ~SizeLine() {
        try {
          if (*due) journal->WriteJournalSize();
        } catch (...) {  // the worker's own failure is the one to report
        }
      }
    } size_line{&journal, &size_line_due};
    reply = worker();
    const bool changed = scope.BookChanged();
    if (refusals.Refuses(reply, changed)) {
      throw_away = changed && writes == RefusalWrites::kLeavesNothing;
      size_line_due = changed && !throw_away;
    }
  }
  if (throw_away) {
    scope.Rollback();
    return reply;
  }
  if (!size_line_due) db.CutJournal(record_at);
  scope.Commit();
  return reply;
}

}  // namespace qirn
