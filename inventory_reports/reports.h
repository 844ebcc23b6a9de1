// The read-only reports of an inventory book, one operation per client keyword, each taking the
// book and the request's fields and giving the reply text (grid text, or the row-set form of the
// point-of-sale reports). A report never changes the book and writes no journal record.
// Field meanings: lib a store ("" every store, otherwise that store exactly); all "1" the whole
// ledger, else the days bgdate through eddate; no a goods (a partner in Rep_YS_YF_MX).
#pragma once
#include <string>

namespace qirn {

// Declares one entry point per client report keyword, grouped as stock summaries, per-person and
// per-partner levels, orders, money and fees, and point-of-sale and batch reports. Each takes the
// book by reference and the request's fields as strings, and returns the whole reply as one
// string. The level reports drill down: the plain level gives one row per person or partner, level
// 1 one row per goods of the chosen one, and level 2 the ledger lines of that one and one goods.
// The stock summaries shown build their own filter, ledger reader and groups on each call, so
// calls need no order and share no state.
class TJxcData;

// ---- Stock summaries ---------------------------------------------------------------------------
std::string Rep_Lib_In(TJxcData& b, const std::string& lib, const std::string& all,
                       const std::string& bgdate, const std::string& eddate);
// Sales per goods over the period, with the signs turned. The in columns hold sales as positive
// figures, the out columns hold sale returns, and left holds the net. Discount and tax are turned
// the same way. There is one row per goods number, in key order.
std::string Rep_Lib_Out(TJxcData& b, const std::string& lib, const std::string& all,
                        const std::string& bgdate, const std::string& eddate);
// Sales margin per goods over the period: quantity, the sales value after the discount, the cost
// at i_bprice, and their difference, followed by discount and tax. Values are rounded line by line
// before summing, and each figure is shown positive for sales.
std::string Rep_Lib_Out_ML(TJxcData& b, const std::string& lib, const std::string& all,
                           const std::string& bgdate, const std::string& eddate);
// Production per goods over the period: quantity, and value as quantity times i_bprice rounded per
// row. The row's own i_total is not used.
std::string Rep_Lib_In_CP(TJxcData& b, const std::string& lib, const std::string& all,
                          const std::string& bgdate, const std::string& eddate);
// Requisitions and their take-backs per goods over the period, netted into one quantity and one
// value at i_bprice. Both figures are shown positive when more was taken than given back.
std::string Rep_Lib_Get(TJxcData& b, const std::string& lib, const std::string& all,
                        const std::string& bgdate, const std::string& eddate);
// Transfers per goods over the period. The in kinds go to the in columns as stored, and the out
// kinds go to the out columns with the sign turned. No net column is written.
std::string Rep_Lib_Call(TJxcData& b, const std::string& lib, const std::string& all,
                         const std::string& bgdate, const std::string& eddate);
// Loans per goods over the period: lent (in columns), returned (out columns), and still out
// (left). For example, a lend of -3 and a lend-back of 1 give 3, 1 and 2.
std::string Rep_Lib_Borrow(TJxcData& b, const std::string& lib, const std::string& all,
                           const std::string& bgdate, const std::string& eddate);
// Stock per goods as at eddate, valued as the posting engine's balances hold it. bgdate takes no
// part in this date test. A goods is left out only when its rounded quantity is zero and none of
// its rows carried a quantity. A zero quantity is always shown with a zero value.
std::string Rep_Lib_All(TJxcData& b, const std::string& lib, const std::string& all,
                        const std::string& bgdate, const std::string& eddate);
// The stocktake sheet. It gives the same as-at stock as Rep_Lib_All plus the summed stocktake
// quantities, and writes every goods even when all its figures are zero.
std::string Rep_Lib_All_PD(TJxcData& b, const std::string& lib, const std::string& all,
                           const std::string& bgdate, const std::string& eddate);
// Opening, in, out and closing per goods. Rows dated before bgdate are opening, and rows after
// eddate are dropped. The other rows go to in or out by kind, and closing is opening plus in less
// out. A total is shown only where its quantity rounds to non-zero.
std::string Rep_Lib_IO(TJxcData& b, const std::string& lib, const std::string& all,
                       const std::string& bgdate, const std::string& eddate);
// The ledger lines of one goods, reached through the goods index, with an opening line and a
// running balance. Undated rows and rows before bgdate fold into the opening instead of getting
// lines of their own.
std::string Rep_Lib_MX(TJxcData& b, const std::string& lib, const std::string& no,
                       const std::string& all, const std::string& bgdate,
                       const std::string& eddate);
// The sale and sale-return lines of one goods over the period. Each line gives the quantity turned
// positive for a sale, the discounted price and total, the cost total and the line's margin.
std::string Rep_Lib_Out_ML_MX(TJxcData& b, const std::string& lib, const std::string& no,
                              const std::string& all, const std::string& bgdate,
                              const std::string& eddate);
// The lines of one goods for a mode: call, borrow, in, in_back, out, out_back, in_cp or get. Any
// other mode keeps every kind at cost price. For the in and out modes a non-empty clino keeps only
// rows whose supplier or client equals it, with case ignored.
std::string Rep_Lib_Com_MX(TJxcData& b, const std::string& mode, const std::string& lib,
                           const std::string& no, const std::string& clino, const std::string& all,
                           const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_All_Libs(TJxcData& b, const std::string& all, const std::string& bgdate,
                             const std::string& eddate);
std::string Rep_Lib_All_Libs_InOut(TJxcData& b, const std::string& mode, const std::string& all,
                                   const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Quick(TJxcData& b, const std::string& key);
// all, bgdate and eddate are taken and not used.
std::string Rep_Lib_HL(TJxcData& b, const std::string& lib, const std::string& all,
                       const std::string& bgdate, const std::string& eddate);
// The recent bills of a kind; with `amounts` a bill of goods gives its amount as a last
// column "金额" (i_total).
std::string get_Desk(TJxcData& b, const std::string& billname, int bg, int count,
                     bool amounts = false);

// ---- Per-person and per-partner levels
// ----------------------------------------------------------- The plain level: one row per
// employee, department, supplier, client, project.
std::string Rep_Lib_Get_Employee(TJxcData& b, const std::string& all, const std::string& bgdate,
                                 const std::string& eddate);
std::string Rep_Lib_Get_Dept(TJxcData& b, const std::string& all, const std::string& bgdate,
                             const std::string& eddate);
std::string Rep_Lib_CP_Employee(TJxcData& b, const std::string& all, const std::string& bgdate,
                                const std::string& eddate);
std::string Rep_Lib_CP_Dept(TJxcData& b, const std::string& all, const std::string& bgdate,
                            const std::string& eddate);
std::string Rep_Lib_In_Employee(TJxcData& b, const std::string& all, const std::string& bgdate,
                                const std::string& eddate);
std::string Rep_Lib_In_Dept(TJxcData& b, const std::string& all, const std::string& bgdate,
                            const std::string& eddate);
std::string Rep_Lib_Out_Employee(TJxcData& b, const std::string& all, const std::string& bgdate,
                                 const std::string& eddate);
std::string Rep_Lib_Out_Dept(TJxcData& b, const std::string& all, const std::string& bgdate,
                             const std::string& eddate);
std::string Rep_Lib_In_Provider(TJxcData& b, const std::string& all, const std::string& bgdate,
                                const std::string& eddate);
std::string Rep_Lib_JJ_Employee(TJxcData& b, const std::string& all, const std::string& bgdate,
                                const std::string& eddate);
std::string Rep_Lib_Get_Proj(TJxcData& b, const std::string& all, const std::string& bgdate,
                             const std::string& eddate);
std::string Rep_Lib_Out_Client(TJxcData& b, const std::string& all, const std::string& bgdate,
                               const std::string& eddate, const std::string& make);
// Level 1: one row per goods of one person or partner.
std::string Rep_Lib_Get_Employee_MX1(TJxcData& b, const std::string& make, const std::string& lib,
                                     const std::string& all, const std::string& bgdate,
                                     const std::string& eddate);
std::string Rep_Lib_CP_Employee_MX1(TJxcData& b, const std::string& make, const std::string& lib,
                                    const std::string& all, const std::string& bgdate,
                                    const std::string& eddate);
std::string Rep_Lib_In_Employee_MX1(TJxcData& b, const std::string& make, const std::string& lib,
                                    const std::string& all, const std::string& bgdate,
                                    const std::string& eddate);
std::string Rep_Lib_Get_Dept_MX1(TJxcData& b, const std::string& dept, const std::string& lib,
                                 const std::string& all, const std::string& bgdate,
                                 const std::string& eddate);
std::string Rep_Lib_CP_Dept_MX1(TJxcData& b, const std::string& dept, const std::string& lib,
                                const std::string& all, const std::string& bgdate,
                                const std::string& eddate);
std::string Rep_Lib_In_Dept_MX1(TJxcData& b, const std::string& dept, const std::string& lib,
                                const std::string& all, const std::string& bgdate,
                                const std::string& eddate);
std::string Rep_Lib_Out_Dept_MX1(TJxcData& b, const std::string& dept, const std::string& lib,
                                 const std::string& all, const std::string& bgdate,
                                 const std::string& eddate);
std::string Rep_Lib_Out_Employee_MX1(TJxcData& b, const std::string& make, const std::string& lib,
                                     const std::string& cli, const std::string& all,
                                     const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_In_Provider_MX1(TJxcData& b, const std::string& pro, const std::string& lib,
                                    const std::string& all, const std::string& bgdate,
                                    const std::string& eddate);
std::string Rep_Lib_Out_Client_MX1(TJxcData& b, const std::string& cli, const std::string& lib,
                                   const std::string& all, const std::string& bgdate,
                                   const std::string& eddate);
std::string Rep_Lib_Get_Proj_MX1(TJxcData& b, const std::string& proj, const std::string& lib,
                                 const std::string& all, const std::string& bgdate,
                                 const std::string& eddate);
std::string Rep_Lib_JJ_Employee_MX1(TJxcData& b, const std::string& make, const std::string& all,
                                    const std::string& bgdate, const std::string& eddate);
// Level 2: the ledger lines of one person or partner and one goods.
std::string Rep_Lib_Get_Employee_MX2(TJxcData& b, const std::string& make, const std::string& lib,
                                     const std::string& no, const std::string& all,
                                     const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_CP_Employee_MX2(TJxcData& b, const std::string& make, const std::string& lib,
                                    const std::string& no, const std::string& all,
                                    const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_In_Employee_MX2(TJxcData& b, const std::string& make, const std::string& lib,
                                    const std::string& no, const std::string& all,
                                    const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Get_Dept_MX2(TJxcData& b, const std::string& dept, const std::string& lib,
                                 const std::string& no, const std::string& all,
                                 const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_CP_Dept_MX2(TJxcData& b, const std::string& dept, const std::string& lib,
                                const std::string& no, const std::string& all,
                                const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_In_Dept_MX2(TJxcData& b, const std::string& dept, const std::string& lib,
                                const std::string& no, const std::string& all,
                                const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Out_Dept_MX2(TJxcData& b, const std::string& dept, const std::string& lib,
                                 const std::string& no, const std::string& all,
                                 const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Out_Employee_MX2(TJxcData& b, const std::string& make, const std::string& lib,
                                     const std::string& cli, const std::string& no,
                                     const std::string& all, const std::string& bgdate,
                                     const std::string& eddate);
std::string Rep_Lib_In_Provider_MX2(TJxcData& b, const std::string& pro, const std::string& lib,
                                    const std::string& no, const std::string& all,
                                    const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Out_Client_MX2(TJxcData& b, const std::string& cli, const std::string& lib,
                                   const std::string& no, const std::string& all,
                                   const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Get_Proj_MX2(TJxcData& b, const std::string& proj, const std::string& lib,
                                 const std::string& no, const std::string& all,
                                 const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_JJ_Employee_MX2(TJxcData& b, const std::string& make, const std::string& no,
                                    const std::string& all, const std::string& bgdate,
                                    const std::string& eddate);

// ---- Orders, money and fees
// ------------------------------------------------------------------------
std::string Rep_Lib_In_Back(TJxcData& b, const std::string& lib, const std::string& all,
                            const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Out_Back(TJxcData& b, const std::string& lib, const std::string& all,
                             const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_In_Ord(TJxcData& b, const std::string& all, const std::string& bgdate,
                           const std::string& eddate);
std::string Rep_Lib_Out_Ord(TJxcData& b, const std::string& all, const std::string& bgdate,
                            const std::string& eddate);
std::string Rep_Lib_In_Ord_MX(TJxcData& b, const std::string& no, const std::string& all,
                              const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Out_Ord_MX(TJxcData& b, const std::string& no, const std::string& all,
                               const std::string& bgdate, const std::string& eddate);
std::string Rep_Lib_Ord_Exe(TJxcData& b, const std::string& mode, const std::string& all,
                            const std::string& bgdate, const std::string& eddate);
std::string Rep_SK_FK(TJxcData& b, const std::string& mode, const std::string& all,
                      const std::string& bgdate, const std::string& eddate);
// bgdate is taken and not used.
std::string Rep_YS_YF(TJxcData& b, const std::string& mode, const std::string& auto_ysyf,
                      const std::string& all, const std::string& bgdate, const std::string& eddate);
std::string Rep_YS_YF_MX(TJxcData& b, const std::string& mode, const std::string& auto_ysyf,
                         const std::string& no, const std::string& all, const std::string& bgdate,
                         const std::string& eddate);
std::string Rep_Fee(TJxcData& b, const std::string& all, const std::string& bgdate,
                    const std::string& eddate);
std::string Rep_Fee_MX(TJxcData& b, const std::string& fproj, const std::string& all,
                       const std::string& bgdate, const std::string& eddate);
std::string Rep_Mode(TJxcData& b, const std::string& blmake, const std::string& all,
                     const std::string& bgdate, const std::string& eddate);
std::string Rep_Mode_MX(TJxcData& b, const std::string& mode, const std::string& make,
                        const std::string& all, const std::string& bgdate,
                        const std::string& eddate);

// ---- Point-of-sale and batch reports
// ------------------------------------------------------------------
std::string Rep_Pos_Day_All(TJxcData& b, const std::string& lib, const std::string& bgdate,
                            const std::string& op);
std::string Rep_POS_OP_SK(TJxcData& b, const std::string& lib, const std::string& all,
                          const std::string& bgdate, const std::string& eddate);
std::string Rep_POS_OP_SK_MX(TJxcData& b, const std::string& lib, const std::string& all,
                             const std::string& bgdate, const std::string& eddate);
std::string Rep_lib_Flow(TJxcData& b, const std::string& lib, const std::string& all,
                         const std::string& bgdate, const std::string& eddate);
std::string get_pno(TJxcData& b, const std::string& no);
std::string Rep_Bdate_All(TJxcData& b, const std::string& lib);
std::string get_no_info(TJxcData& b, const std::string& no);

}  // namespace qirn
