// The voucher-line rows of a run of periods (book.LineList) and the auxiliary balance rows
// (book.BalanceList or a caller's list) that the carry-forward and the auxiliary ledgers work
// on, their helpers, and the command Client_km.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

class TBaseData;

// Columns of a LineList row.
enum LineColumn {
  kLineKmno = 0,
  kLineJ,
  kLineD,
  kLineMode,
  kLineModeNo,
  kLineNum,
  kLineWb,
  kLineCli,
  kLineWareNo,
  kLineAssetNo,
  kLineProjNo,
  kLineDeptNo,
  kLineEmpNo,
  kLinePzh
};

// book.LineList := one 14-column row per Pz line of periods from..to, in table order.
void LoadPeriodLines(TBaseData& book, int from, int to);

// Opening rows of an auxiliary balance table (Wl, DeptBg, EmpBg, ProjBg, WareBg) of the run:
// coded (number, subject, debit, credit) and plain (number, debit, credit) rows go to
// book.BalanceList; wide rows (number, four empty fields, debit, credit) to `target`. With
// quantities, a quantity-debit and a quantity-credit field follow.
void LoadAuxOpeningByCode(TBaseData& book, int from, int to, const std::string& table,
                          bool quantities);
void LoadAuxOpening(TBaseData& book, int from, int to, const std::string& table, bool quantities);
void LoadAuxOpeningWide(TBaseData& book, int from, int to, const std::string& table,
                        bool quantities, TextList& target);
// As LoadAuxOpeningWide, only rows of one subject: the row's I_KMNO, or when empty the item's
// default subject in `defaults` ("<number>=<subject>"), equals the subject code.
void LoadAuxOpeningOfSubject(TBaseData& book, int from, int to, const std::string& table,
                             bool quantities, TextList& target, const std::string& subject,
                             const TextList& defaults);

// Rows made from book.LineList for each row whose auxiliary column is not empty.
void AddAuxMovesByCode(TBaseData& book, int aux_column, TextList& target, bool quantities);
void AddAuxMoves(TBaseData& book, int aux_column, TextList& target, bool quantities);
// Plain rows of the items whose default subject is `subject`; a line whose own subject
// differs from its item's default is reported in SharedMessageText (this thread's).
void AddAuxMovesOfSubject(TBaseData& book, int number_column, int aux_column, int code_column,
                          const std::string& subject, const TextList& defaults, TextList& target,
                          bool quantities);

// Debit minus credit of an item over book.BalanceList (Round2).
double AuxNetBalance(const TBaseData& book, std::string_view number);
// The subject codes of the book.LineList rows whose column is not empty: sorted, each once,
// one a line.
std::string DistinctLineCodes(const TBaseData& book, int column);
// Appends, in Subject table order, "<code>=<I_KM>" for every subject whose code the sorted
// list holds.
void SubjectNamesOf(TBaseData& book, const TextList& sorted_codes, TextList& target);

// The command: the subjects that carry clients in periods bgperiod..period.
std::string Client_km(TBaseData& book, const std::string& bgperiod, const std::string& period);

}  // namespace qirn
