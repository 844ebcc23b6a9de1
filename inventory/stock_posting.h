// TJxcRec: the stock posting engine. It replays the stock bills, in the order of their heads
// in libio, into the ledger libinfo at moving-average cost, one row per movement with the
// balance after it. A bill reaches the ledger whole or not at all.
#pragma once
#include <string>

namespace qirn {

class TBaseTable;

class TJxcRec {
 public:
  // The three cursors belong to the book: work (reads and ledger appends), opening (clears
  // the ledger and writes opening rows) and tail (reads the ledger's last row).
  TJxcRec(TBaseTable& work, TBaseTable& opening, TBaseTable& tail)
      : work_(work), opening_(opening), tail_(tail) {}

  // Posts every bill after the last one in the ledger. "R=OK" or the first failure text;
  // allow_negative "1" lets stock go below zero whatever the settings say.
  std::string PostBills(const std::string& allow_negative = "");
  // Empties the ledger, writes the opening stock, then posts every bill.
  std::string RebuildWithOpening(const std::string& allow_negative = "");

 private:
  TBaseTable& work_;
  TBaseTable& opening_;
  TBaseTable& tail_;
};

}  // namespace qirn
