// The book's record of voucher moves in its Base1 row: read, appended to by the steps that move
// vouchers, and by each command for the voucher keys its steps left unaccounted for.
// Written only here; the generic table commands never show or change the row.
#include <stdexcept>

#include "accountbook/base_data.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kTable[] = "Base1";

}  // namespace

VoucherMoveLog TBaseData::VoucherMoves() {
  TBaseTable t(BookFile.get());
  if (!t.Open(kTable) || !t.FindFirstValue("I_NAME", VoucherMovesRowName())) return {};
  return VoucherMoveLog::Read(t.FieldValue("I_NOTE"));
}

int64_t TBaseData::VoucherMoveCount() { return VoucherMoves().count; }

void TBaseData::RecordVoucherMoves(const std::vector<VoucherMove>& moves) {
  if (moves.empty()) return;
  TBaseTable t(BookFile.get());
  // A move that cannot be recorded would let a stale page act on another voucher: the
  // command fails whole instead.
  if (!t.Open(kTable)) throw std::runtime_error("no Base1 table for the voucher moves");
  VoucherMoveLog log;
  if (t.FindFirstValue("I_NAME", VoucherMovesRowName())) {
    log = VoucherMoveLog::Read(t.FieldValue("I_NOTE"));
  } else if (!t.AppendValues({"I_NAME=" + VoucherMovesRowName()})) {
    throw std::runtime_error("the voucher moves row cannot be made");
  }
  log.Add(moves);
  if (!t.SetFieldValue("I_NOTE", log.Text()))
    throw std::runtime_error("the voucher moves cannot be written");
}

TBaseData::OwnVoucherMoves::OwnVoucherMoves(TBaseData& book) : book_(book) {
  book_.key_watch_->Quiet(true);
}

TBaseData::OwnVoucherMoves::~OwnVoucherMoves() { book_.key_watch_->Quiet(false); }

TBaseData::VoucherMoveCommand::VoucherMoveCommand(TBaseData& book)
    : book_(book), held_(book.key_watch_->SetAside()), outermost_(book.move_commands_++ == 0) {}

void TBaseData::VoucherMoveCommand::Finish() {
  book_.RecordVoucherMoves(book_.key_watch_->Take());
}

TBaseData::VoucherMoveCommand::~VoucherMoveCommand() {
  --book_.move_commands_;
  // What the keys did before the outermost command is no command's: forgotten.
  book_.key_watch_->Restore(outermost_ ? VoucherKeyWatch::Held{} : std::move(held_));
}

}  // namespace qirn
