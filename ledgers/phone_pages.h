// The account book's pages for the phone client, in the tag-line markup: the voucher summary
// of a period, the journal or detail ledger of one subject and one voucher, each cut into
// pages with page buttons; and the plain-text figures of one subject. None writes the book.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Debit and credit of every subject whose code is `kmlen` characters long, over the period's
// vouchers, and their total. `command` is what the page buttons call.
std::string PhonePzSummary(TBaseData& book, const std::string& period, const std::string& kmlen,
                           const std::string& command, const std::string& page,
                           const std::string& rows, const std::string& scale);

// The lines of the subject (and the codes below it), period by period from `first` to
// `last`, each period from its own opening, with its totals when it had lines; rows that open
// their voucher. `words` "1": balances with a direction word; `extra` "1": the settlement and
// opposite-subject columns.
std::string PhoneLedgerPage(TBaseData& book, const std::string& one_pz, const std::string& first,
                            const std::string& command, const std::string& page,
                            const std::string& rows, const std::string& scale,
                            const std::string& words, const std::string& extra,
                            const std::string& title, const std::string& kmno,
                            const std::string& last);

// One voucher's lines, its total and its head values.
std::string PhoneVoucherPage(TBaseData& book, const std::string& period, const std::string& type,
                             const std::string& command, const std::string& page,
                             const std::string& rows, const std::string& scale,
                             const std::string& pzh);

// "Get_Km_Num": the opening, period and year figures of a subject as "name=value" lines.
std::string Get_Km_Num(TBaseData& book, const std::string& period, const std::string& kmno);

}  // namespace qirn
