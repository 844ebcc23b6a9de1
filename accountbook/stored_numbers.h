// The amounts and quantities the voucher commands store: a value a client gives for one of
// them is a number, stored as the book writes numbers, or nothing. Read before the command
// writes its journal record or the book, so that a refused command leaves both as they were
// and the journal holds the very numbers the book does.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// The word a user knows a voucher's amount or quantity field by: "借方", "贷方", "外币",
// "汇率", "数量" and "单价" for the lines' fields of table `Pz` (I_J, I_D, I_WB, I_X, I_NUM,
// I_PRICE), "附件张数" for the heads' I_APP of `Pzh`; "" for any other field (names as the
// table store matches them, without regard to case).
std::string VoucherNumberWord(std::string_view table, std::string_view field);

// The refusal of a typed value that is no number: "R=<what>不对：“<text>”不是数字，没有保存".
std::string NumberRefusal(std::string_view what, std::string_view text);

// A value for a number field, read in place: an empty one (or only spaces) is stored empty;
// the number text the book writes ("1200", "-0.5", "5E-5") stays as it is; a number as a
// person types it ("1,200", "１２００", " 12 ", "+5") becomes the number it reads ("1200").
// False, with the value unchanged, for anything else ("12OO", "1,200 300", "abc", "1e999").
bool ReadNumberToStore(std::string& value);

// A head value of a voucher (`Pzh`) read in place when its field is an amount or quantity;
// the refusal, or "".
std::string ReadVoucherHeadNumber(std::string_view field, std::string& value);

// The voucher text (Mode, MV, DF and DV lines) with every amount and quantity of its head
// and lines read in place (ReadNumberToStore), every other byte as it was; the refusal of
// the first that is no number, "第<n>行的" naming its line, or "". Field names are matched
// as the save matches them, so a name the save ignores is no concern of this reading.
std::string ReadVoucherNumbers(std::string& text);

// One line's values (TAB-separated, in the order of `names`) read in place, as in a voucher
// text; `line` is its place among the voucher's lines, from 1, for the refusal.
std::string ReadVoucherLineNumbers(const std::vector<std::string>& names, std::string& row,
                                   int line);

// A whole table's rows as the generic table command replaces them (a first line of field names
// joined by TAB, then one TAB row per record) with every amount and quantity of the voucher
// tables read in place, every other byte as it was; the refusal of the first that is no number,
// "第<n>行的" naming its row, or "". Other tables are no concern of this reading.
std::string ReadVoucherGridNumbers(std::string_view table, std::string& grid);

// One value written into `field` of `table` by a generic command, read in place when it is a
// voucher amount or quantity; the refusal, or "".
std::string ReadVoucherFieldNumber(std::string_view table, std::string_view field,
                                   std::string& value);

}  // namespace qirn
