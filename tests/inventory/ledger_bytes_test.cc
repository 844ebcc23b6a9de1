// The stock ledger's bytes, pinned: random books of every bill kind (transfers, returns,
// stocktakes, negative stock, big and small units, batches, odd number texts, bills split
// across the line table) are posted and rebuilt, over an empty ledger, over a damaged one and
// into freed records, and the ledger table's bytes (its entry, its records in chain order
// and its free records) are compared with the digests the engine gave when they were taken.
// A deliberate change of what the ledger holds renews them (the test prints the new ones).
#include <gtest/gtest.h>

#include <random>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/sha256.h"
#include "tablestore/base_db.h"
#include "tablestore/book_file.h"
#include "tests/inventory/jxc_test_book.h"

namespace qirn {
namespace {

// The ledger table's bytes: its entry, each record of its chain (offset, head and data) and
// each record of its free list, and the file's size.
std::string LedgerBytes(TJxcData& book) {
  TBaseTable t(book.BookDb.get());
  if (!t.Open("libinfo")) return "no ledger";
  BookFile& f = book.BookDb->File();
  const int64_t span = kRecordHeadSize + t.Layout()->record_length;
  std::string bytes(t.Entry().raw.data() + 24, kEntrySize - 24);
  auto add_record = [&](int32_t rec) {
    bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    std::string data(static_cast<size_t>(span), '\0');
    if (f.Read(rec, data.data(), data.size())) bytes += data;
  };
  for (bool ok = t.First(); ok; ok = t.Next()) add_record(t.RecordOffset());
  int guard = 0;
  for (int32_t rec = t.Entry().FreeRecord(); rec > 0 && ++guard < 1000000;) {
    add_record(rec);
    char head[kRecordHeadSize];
    if (!f.Read(rec, head, sizeof head)) break;
    rec = GetInt32(head + kHeadNextAt);
  }
  bytes += "size=" + std::to_string(f.Size());
  return bytes;
}

// A random inventory book written straight into its tables, past the bill checks: what a
// client, an import or an older program may have left there.
class RandomBook {
 public:
  // strict: no negative stock: the openings are large, batches and bills without a store
  // rare, so that the posting fails somewhere along the bills rather than at once.
  RandomBook(JxcTestBook& t, unsigned seed, bool strict)
      : t_(t), rng_(seed), gaps_(strict ? 3000 : 5000), batches_seen_(strict ? 60 : 3) {}

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  template <size_t N>
  std::string PickOf(const std::string (&from)[N]) {
    return from[Pick(static_cast<int>(N))];
  }

  // A number as clients write it, now and then an odd text.
  std::string Number(int scale) {
    switch (Pick(24)) {
      case 0: return "";
      case 1: return "0";
      case 2: return "-" + std::to_string(1 + Pick(scale));
      case 3: return std::to_string(Pick(scale)) + ".";
      case 4: return "." + std::to_string(Pick(100));
      case 5: return "1e" + std::to_string(Pick(4));
      case 6: return "abc";
      case 7: return std::to_string(Pick(scale)) + "." + std::to_string(Pick(1000000));
      case 8: return "0.000" + std::to_string(1 + Pick(99));
      case 9: return FloatText((1 + Pick(999999)) / 7.0);
      case 10: return "123456789012.34";
      case 11: return " " + std::to_string(Pick(scale)) + " ";
      default: break;
    }
    const int whole = Pick(scale);
    return Pick(2) ? std::to_string(whole) : std::to_string(whole) + "." + std::to_string(Pick(100));
  }

  // Goods written straight into their table, odd prices too, as a book of earlier versions
  // may hold them (the table commands now refuse a price that is no number).
  void Goods() {
    const std::string units[] = {G("个"), "pc", G("kg"), ""};
    const std::string bigs[] = {G("箱"), "BOX", "", G("个")};
    const std::string factors[] = {"12", "6", "1", "0", "", "2.5", "24"};
    for (int g = 0; g < 14; ++g) {
      const std::string no = goods_[g];
      // Picked in the order the pinned runs picked them.
      const std::string price = Number(20), factor = PickOf(factors), big = PickOf(bigs),
                        unit = PickOf(units);
      Append("wareno", {"i_no", "i_unit", "i_bunit", "i_unitnum", "i_inprice"},
             {no, unit, big, factor, price});
      if (Pick(8) == 0) Append("wareno", {"i_no", "i_inprice"}, {no, "99"});
    }
  }

  // A few random openings, or (large) a large one of every goods in every store.
  void Openings(bool large) {
    const char* const fields[] = {"i_no", "i_lib", "i_num", "i_unit", "i_price", "i_total"};
    for (int i = 0, n = large ? 56 : 5 + Pick(10); i < n; ++i) {
      Append("bg", {fields, fields + 6},
             {large ? goods_[i % 14] : AnyGoods(), large ? stores_[i / 14] : PickOf(stores_),
              large ? "1000" : Number(50), PickOf(line_units_), Number(20), Number(500)});
    }
  }

  // Bills of every kind, their lines mostly in bill order, some split, some far away.
  void Bills(int count, int most_lines) {
    std::vector<std::vector<std::string>> late;
    for (int b = 0; b < count; ++b) {
      const std::string type = Pick(20) == 0 ? G("进货订货单") : G(kTypes[Pick(13)]);
      std::string no = std::to_string(++numbers_);
      if (Pick(12) == 0) no = "a" + no;
      const std::string in = Pick(gaps_) == 0 ? "" : PickOf(stores_);
      const std::string out = Pick(gaps_) == 0 ? "" : PickOf(stores_);
      Append("libio",
             {"i_btype", "i_bno", "i_date", "i_inlib", "i_outlib", "i_g", "i_xi", "i_mem", "i_make",
              "i_op", "i_chk", "i_cli", "i_pro", "i_proj"},
             {type, no, "2024-3-" + std::to_string(1 + Pick(28)), in, out, Number(9), Number(9),
              Pick(3) ? "" : G("备注 ") + std::string(static_cast<size_t>(Pick(120)), 'm'),
              G("张三"), Pick(2) ? "op" : "", Pick(2) ? G("李四") : "", "C" + std::to_string(Pick(5)),
              Pick(2) ? "P1" : "", Pick(4) ? "" : "proj"});
      if (Pick(25) == 0) {  // a second head of the same bill
        Append("libio", {"i_btype", "i_bno", "i_inlib"}, {type, no, PickOf(stores_)});
      }
      for (int l = 0, n = Pick(most_lines + 1); l < n; ++l) {
        std::string line_no = no;
        if (Pick(10) == 0 && no[0] == 'a') line_no[0] = 'A';  // the number in another case
        std::vector<std::string> values = {
            type, line_no, AnyGoods(), Number(30), Number(20), Number(600), PickOf(line_units_),
            Pick(batches_seen_) ? "" : PickOf(batches_), Number(5), Pick(4) ? "" : std::to_string(Pick(11)),
            Pick(4) ? "" : "0.1" + std::to_string(Pick(7)), Pick(3) ? "" : "calc", Pick(3) ? "" : "ot",
            Pick(3) ? "" : "2024-5-1", Pick(3) ? "" : "1", Pick(4) ? "" : "mk", Number(9), Number(90)};
        if (Pick(30) == 0) {
          late.push_back(values);  // a line written long after its bill
        } else {
          AppendLine(values);
        }
      }
      if (Pick(40) == 0) {  // lines of a bill that libio does not hold
        AppendLine({type, "X" + no, AnyGoods(), "1", "1", "1", "", "", "", "", "", "", "", "", "", "",
                    "", ""});
      }
    }
    for (const auto& v : late) AppendLine(v);
  }

  // Damage the ledger: fields changed, numbers set, rows deleted and rows added.
  void DamageLedger() {
    TBaseTable c(t_.book.BookDb.get());
    ASSERT_TRUE(c.Open("libinfo"));
    const char* const fields[] = {"i_smem", "i_bnum", "i_no", "i_sno", "i_mem", "i_lib", "i_pno",
                                  "i_taxt", "i_price", "i_date"};
    for (bool ok = c.First(); ok;) {
      const int r = Pick(30);
      if (r == 0) {
        c.SetFieldValue(fields[Pick(10)], Pick(2) ? "" : "9");
      } else if (r == 1) {
        c.SetFieldValue("i_sno", std::to_string(Pick(100)));
      } else if (r == 2) {
        c.SetFieldValue("i_bprice", " " + Trim(c.FieldValue("i_bprice")));
      } else if (r == 3) {
        c.Delete();
        ok = !c.Eof();
        continue;
      }
      ok = c.Next();
    }
    for (int i = 0, n = Pick(20); i < n; ++i) {
      Append("libinfo", {"i_smem", "i_no", "i_bnum", "i_sno"}, {"x", AnyGoods(), "5", "3"});
    }
  }

 private:
  static constexpr const char* kTypes[13] = {
      "进货入库单", "退货单", "销售出库单", "销售退货单", "产成品入库单", "领料单", "退料单",
      "借出单",     "退还单", "盘点盈亏单", "报损单",     "同价调拨单",   "变价调拨单"};

  std::string AnyGoods() {
    const int g = Pick(16);
    if (g == 15) return "ZZ";  // not in the goods table
    if (g == 14) return "g" + goods_[Pick(14)].substr(1);  // another case
    return goods_[g];
  }
  void Append(const char* table, const std::vector<std::string>& names,
              const std::vector<std::string>& values) {
    TBaseTable c(t_.book.BookDb.get());
    ASSERT_TRUE(c.Open(table));
    ASSERT_TRUE(c.AppendRow(names, values));
  }
  void AppendLine(const std::vector<std::string>& values) {
    Append("lib",
           {"i_btype", "i_bno", "i_no", "i_num", "i_price", "i_total", "i_unit", "i_pno", "i_dist",
            "i_disp", "i_tax", "i_calcnum", "i_ot", "i_bdate", "i_if", "i_jj_make", "i_jj_price",
            "i_jj_total"},
           values);
  }

  JxcTestBook& t_;
  std::mt19937 rng_;
  int gaps_, batches_seen_;
  int numbers_ = 0;
  const std::string goods_[14] = {"G01", "G02", "G03", "G04", "G05", "G06", "G07",
                                  "G08", "G09", "G10", "G11", "G12", "G13", "G14"};
  const std::string stores_[4] = {G("总仓"), G("分仓"), "S3", "s3"};
  const std::string batches_[4] = {"P1", "p1", "P2", " P3"};
  const std::string line_units_[6] = {"", G("个"), G("箱"), "box", "pc", G("袋")};
};

// Each run: the digest of the reply and the ledger's bytes after a rebuild over an empty
// ledger, a rebuild over a damaged one, an incremental posting of more bills, a posting into
// freed records, a posting of a few long bills, and two rebuilds (over an empty and over a
// damaged ledger) of another book whose bills have many lines each.
struct Pinned {
  unsigned seed;
  const char* digests[7];
};

struct Step {
  std::string reply, digest;
};

std::vector<Step> PostAndRebuild(unsigned seed) {
  std::vector<Step> out;
  JxcTestBook t;
  // Most books allow negative stock and post to their end; a few stop at a bill that fails.
  const bool negative = seed % 4 != 0;
  RandomBook r(t, seed, !negative);
  if (negative) {
    EXPECT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
  }
  r.Goods();
  r.Openings(!negative);
  r.Bills(150 + r.Pick(150), 6);
  auto mark = [&](const std::string& reply) {
    out.push_back({reply, Sha256Hex(reply + "\n" + LedgerBytes(t.book)).substr(0, 32)});
  };
  mark(t.book.rec_bg());
  r.DamageLedger();
  mark(t.book.rec_bg());
  r.Bills(30, 6);
  mark(t.book.rec_bill());
  mark(t.book.rec_del_bill());
  r.Bills(3, 60);
  mark(t.book.rec_bill());
  JxcTestBook u;
  RandomBook long_bills(u, seed + 1000, !negative);
  if (negative) {
    EXPECT_EQ(u.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
  }
  long_bills.Goods();
  long_bills.Openings(!negative);
  long_bills.Bills(8, 90);
  auto mark_long = [&](const std::string& reply) {
    out.push_back({reply, Sha256Hex(reply + "\n" + LedgerBytes(u.book)).substr(0, 32)});
  };
  mark_long(u.book.rec_bg());
  long_bills.DamageLedger();
  mark_long(u.book.rec_bg());
  return out;
}

TEST(LedgerBytes, PostingAndRebuildWriteTheLedgerAsPinned) {
  const Pinned pinned[] = {
      {1,
       {"655176e1026357db6508aa1dd4584a67", "c570dba8a81c09a29190bf7917d027f7",
        "38d964029f43dbe238c5c0418a018d2d", "5c7d364dac5bcee96c9220fba0048039",
        "b87b3530b699f32c12aa315d73db60ba", "cbc14188be47e1d29332fcbe941e11bc",
        "7582043d2c5a420b5f81d41a0c0d3e21"}},
      {2,
       {"0b82102d1bde2b39e68dd8f1a0a68d74", "ef6c5dad75c29f8893d39360b5d376e6",
        "15a98e277c716f8b875aa4bd9f92b00f", "cc6c2b84541eabd536374dabff77fa33",
        "1262ff9f0fcb99df9660ebbde53a6f9e", "2466b1496ce5b98c11dce7e4ed580048",
        "dce62478f782852720a072e657ec7977"}},
      {3,
       {"07fc4aea4edb45c0974b36bc77044b46", "a8f63dfaf20fca86873d2bdb299cb74c",
        "e9d39ef80564f44152cde01c158bae86", "390aa3c48095cdc94a3207997f766e4b",
        "29609f965911217b59f4995dc4f25dc7", "080ca5b1e335e438bfd1e51d355f52ab",
        "5ec63f2e6f9fceeb4e28a862fb3a4985"}},
      {4,
       {"f9b0526a414b1e0bed0a318a46f7c4ba", "50989d10e5bd64859651e9d3debbdf3c",
        "0abaf92943808f8178645bb67bb1c439", "8efd1c98f083b04eec0c4f7efa11c678",
        "313600db679e1bd7bee37cd08817c75c", "d143826f45503cf98958d9f94813686e",
        "8f20b8cde314f7aa203fd45352903147"}},
      {5,
       {"318fbf9def45ca448511138b15fd70e3", "8fe0ccf1b3264c426402e91f97e7838b",
        "e17111aa13a2368fcfbcee8b9d418ab9", "504141e9b0d407010b69ef8d80cfa179",
        "7c6d8f7b0fbaabe086d27986a36b6c5e", "57cd2401fecc03d31411a51e8ba60a3c",
        "34733ab242c60e54efb59e9b2c5ab0f7"}},
      {6,
       {"ab02a1d2a86c6daa094e87acc8a350f6", "524173eecfe9169cf5454eb64b88a8bd",
        "b909f9f4a8088e9e6c0d2a6553a9697b", "22c92bed025eccbc2b6e965b8d75b088",
        "b0d4c7e1834a92c2c3a81fbdd0afba29", "8f15ba4c609b127ae969da379f0f0343",
        "12073912afbf82d23634947143be3602"}},
      {7,
       {"2f93e45f63b57c31d3cd9ac28be9fb6e", "c36ac9ef6d755d021ea3453bd7e0ae2d",
        "b028cf1c5e7653a742821db000c7c255", "7b5b758c8d8236681f7b94d86086aa4b",
        "ff235bea0f5bb64400856ceae654e591", "34e8a46ed4ccdf27807ae8adc27677c2",
        "2ce2fcbe64e5af664022d38046b659d4"}},
      {8,
       {"e412963547bc54cc193b1c8f4b45a942", "c4290e726ab4ecd4c2f7771d0fcba948",
        "7294fb6f17285ef2a7cb14508233c41b", "58d411ff32d316cab7371aac9df5d70c",
        "b5d99a059a19254c77029c67cce29201", "07ce0fc79a238da1750367f2a83c3066",
        "1d2396f5469e3bc2b9ea0f94471cb32f"}},
      {9,
       {"945d3d628abd54dbe0a96ac1664dac15", "875b1e443d502c815861b134ccb124e5",
        "1a047c830f6db0e2eb4980d77a86386e", "f454fba689aae2b10f73531e8505f0ae",
        "96fb3e86fd573652eb7dc95b9128ed36", "8d232f4de1111d583ab5ae52d06009bd",
        "f4954b33ac4eba9829d4e4c66570fa3a"}},
      {10,
       {"f39ad4bf30e8756004b14f24995ad040", "62e0ceb4aa529160c70331e396ddb8c3",
        "dfe448b3d340826f836f0b4202751611", "0d119d95ee6b186724a5f1f8b7d6c4cb",
        "56275b4f2054ecf9d9353a15795b81fd", "5767796d23e3aaa307d7478f81c1b2a5",
        "5611bbd83ef6233c058a7c799c4a46d0"}},
      {11,
       {"32353f699e29d5590f491b604345bf8f", "85a978d0bed209db3fde333d346b4371",
        "73029ff1e04c755bfd5ac622830823cb", "1b48384fe6d8ae0a2c17eff9a7c6b381",
        "873784aa8718e7381db36d681ac9bea3", "b0a1b1509e79e0e6727144028db84da1",
        "9395e6fb5dca258db5add8ddab8774a7"}},
      {12,
       {"98d20bc9e5bb7033c9e68e6f93ba12e9", "00161eb42beecf75fc716f00d2baf163",
        "0a636ddd68d2432b2ead2e05ce27c2ff", "2de1f8bb53818ab7d5105ec5f54ce572",
        "7ee527c57f0896cd8b68e506f47e98e3", "69b15d354b481809a4f682af638c667d",
        "86360b519180de0cccc40ae6d0b24dd2"}},
      {13,
       {"aa0d372f5b058bc481a10817efaa6538", "d0811b39ecfd53cd17021b8fb04dfc8b",
        "afa40653efa46dc740e5f31aea751c47", "5a0103e64a4bd98db0af111ebdc0fd5b",
        "5028c649f0023f0ef84e0eb82fbabc05", "c5189cc3b16b5349206add602e7faa5b",
        "3f8e15bb19beb019f4082a6f67b81732"}},
      {14,
       {"df271d2faa5fde0b1fe9881ba152ce86", "c01b6542a8fe50acb7206db47c675037",
        "7468994d1caa5379522b182626ddfafc", "c2434ed9d7b555ff3b7a16c7dc5870ae",
        "1ef3493f967aa1e21cb2da1b137b5881", "9a7012c1627e68781a312fbb11353cc7",
        "cd861a75f7e46a904b0d1c0de7b2a10b"}},
      {15,
       {"7557dd6ce0bd5d2cda2c3d3708eec822", "cc70afe5cf57ae2602bde2812a790efa",
        "1898af0eda6c160f8ed985a73bf26600", "7f09e0389b3c9d4cc220dd3196162939",
        "4b560d42d3260ec8369eeb8ef85cca2b", "3ffca7487bcadc6a683254a6f3e959b9",
        "94df8b3bdda322ca1dc1837e00b785f3"}},
      {16,
       {"a54e95e9cf13c8100b887b64737cfcc1", "5bce2310f698d2476e008aabfd9e6911",
        "5a0e64f0a70cfc5c8f96ba075fb0a7ae", "ffd8d5d46f224288bfd6b5474ed1a129",
        "5e7b86001257151f9b7a301c993be184", "e392c4286c726ce824cb255ff9bfafd0",
        "d61b04804f88aeae9a55dc5322980b63"}},
      {17,
       {"c2978b7b73c38980509560f2e0226632", "11122caff5b9c80847dd3bda9cbd7a2c",
        "8e05f3b814933d771692f94321d9d8aa", "2d6eeacc118d5cd327fcdcbb8ca5a672",
        "819ac69df9b722831f645fae963e7fe8", "684d1328f02f28c362896e12792647a1",
        "8e0843e54a5fc393fddccc1e34f23679"}},
      {18,
       {"919c16551f706245735b2c03ad487af9", "7c4d0934f66e20503422d3bc78af1970",
        "46a979a4614455dcce60b3b287694fe0", "785fa58a9aaef77c9c7e7efa4585faf1",
        "4fbb40ad483ead0e263f612ed4e0f846", "645058cbe7734730b7f044879ba14ff3",
        "cc969ab64e61f008583f08ab9ca4f084"}},
      {19,
       {"f619bcd4b00a8aa6a150b50d77e0ed7d", "cda4f258050015f157e1a299d6ed5424",
        "dd6efc70858aac99fe5458cfd5d9eabf", "30b2cbc6d184a6a70d9148f7951fa1c7",
        "13cde818acb03092f1a6c4f0569f3a2f", "69aaf8d28a36faffc0e38660452ae883",
        "e3a4660172d7f5e57afd04a572b34d30"}},
      {20,
       {"63862c4a083e421ab7c2504b50090fa9", "5d0f229ba4c799ddb38f2a8d8e2dab2a",
        "ae02cf98b3bb50421bddfeda4ca26a33", "e8005f93229359dc5455060f7d944329",
        "1d5cadfce0572f2c3bd46da84a4fbf62", "ad1e53a8b0bb8e1d9a3c57b0b4475c90",
        "1e02b91405b9b31a1a995cba2199b809"}},
      {21,
       {"9aa2d632d5980ac254a3fb36875d7a12", "38f27189563ec8281ba8aae508e661d5",
        "d562fab36ad9d040c27eb711a0021a14", "1058365a9d85a3915793268ee0f228c3",
        "9ec0ff8ff1539b5c44b448b02e5a9f4c", "714fa96fb4de5b1bcbd388074433d718",
        "46984c4294aa5af2cb878d998be625e2"}},
      {22,
       {"f5f88b38611eb9fb9549a9c28fec9c1e", "7e3ba0deb93ecd52ea08f02f14ef499a",
        "c663a97390df2591cf5d65730e063786", "968d4036b5c4bae8436dffec452f29d1",
        "29d28f3f1344ce7a81a4c93f30de88f0", "c106a66ab7298d4928d93140d9c0d296",
        "6377ec4f1947c34a47edb5caad9aea55"}},
      {23,
       {"b25c6d149cd2463081a03fc6fb9db37a", "4c7a93f551492664c758088c07f8ba6d",
        "2063b43b57938ea9d6887dd381e6db3c", "6f000349f96a394aeefdeb687b0854cc",
        "c711745949c377de6366d9baebe35649", "8aedd973df8ccf73e3d7bb0c9fdbb238",
        "504b5351da882edc261d94dfa648d489"}},
      {24,
       {"40870e0483cd4f2c8c4791487cea3d56", "d6855de4d0f37308786793b32d27f83d",
        "1c7e6a127479d06575a7ebc0c103456b", "d21b58d3222c1c3deb9ad66da66967af",
        "a3283fba196eeb42e8ff80c3d311b446", "b05652cb30c7aaa5d3f2004436f632e1",
        "7cc12362ec4c111ae77a3f8f0e293766"}},
  };
  for (const Pinned& p : pinned) {
    const std::vector<Step> got = PostAndRebuild(p.seed);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].digest, p.digests[i]) << "seed " << p.seed << " step " << i << " reply "
                                             << GbkToUtf8(got[i].reply);
    }
  }
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// Posting a few bills at a time (each posting reads the balances back from the ledger) and a
// rebuild (which carries them from bill to bill) write the same ledger, to the last digit, also
// with numbers longer than a ledger field and balances of more than 15 digits.
TEST(LedgerBytes, PostingBillsInTurnGivesTheRebuildsLedger) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    JxcTestBook t;
    RandomBook r(t, seed, seed % 4 == 0);
    if (seed % 4 != 0) {
      ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
    }
    r.Goods();
    r.Openings(seed % 4 == 0);
    ASSERT_EQ(t.book.rec_bg(), "R=OK");
    std::string posted;
    for (int round = 0; round < 25; ++round) {
      r.Bills(1 + r.Pick(8), 6);
      posted = t.book.rec_bill();
    }
    const std::vector<std::string> in_turn = t.Ledger();
    EXPECT_EQ(t.book.rec_bg(), posted) << "seed " << seed;
    EXPECT_EQ(t.Ledger(), in_turn) << "seed " << seed;
  }
}

// A random book that allows negative stock, with a few openings and its bills.
void BookAllowingNegativeStock(JxcTestBook& t, unsigned seed, int bills) {
  RandomBook r(t, seed, false);
  ASSERT_EQ(t.book.set_config_table("Allow_Lib_num_neg=1\r\n"), "R=OK");
  r.Goods();
  r.Openings(false);
  r.Bills(bills, 6);
}

// A rebuild over a ledger whose chain runs against file order (every row deleted and added
// again, each into a freed record, the last freed first), or with holes that appends fill,
// over rows changed, too few or too many: the ledger comes out as a rebuild over an empty one
// gives it. The ledger spans many reads ahead.
TEST(LedgerBytes, RebuildOverALedgerOutOfFileOrder) {
  const struct {
    const char* name;
    bool readd;         // all rows deleted and added again
    size_t drop;        // rows not added again
    int extra;          // rows added after them
    size_t change;      // every change-th row's number changed (0: none)
    size_t hole_every;  // without readd: every hole_every-th row deleted
  } cases[] = {
      {"the same rows against file order", true, 0, 0, 0, 0},
      {"rows changed", true, 0, 0, 37, 0},
      {"rows too few", true, 45, 0, 101, 0},
      {"rows too many", true, 0, 45, 101, 0},
      {"holes in file order", false, 0, 0, 0, 3},
  };
  for (const auto& c : cases) {
    JxcTestBook t;
    BookAllowingNegativeStock(t, 7, 500);
    const std::string reply = t.book.rec_bg();
    const std::vector<std::string> want = t.Ledger();
    ASSERT_GT(want.size(), 1200u);
    {
      TBaseTable l(t.book.BookDb.get());
      ASSERT_TRUE(l.Open("libinfo"));
      std::vector<std::string> records;
      size_t n = 0;
      for (bool ok = l.First(); ok; ++n) {
        if (c.readd) {
          const size_t span = static_cast<size_t>(l.Layout()->record_length + kRecordHeadSize);
          records.emplace_back(span, '\0');
          ASSERT_TRUE(t.book.BookDb->File().Read(l.RecordOffset(), records.back().data(), span));
        }
        if (c.readd || n % c.hole_every == 1) {
          ASSERT_TRUE(l.Delete());
          ok = !l.Eof();
        } else {
          ok = l.Next();
        }
      }
      records.resize(records.size() - c.drop);
      for (std::string& rec : records) ASSERT_TRUE(l.AppendRecordBytes(rec));
      for (int i = 0; i < c.extra; ++i) ASSERT_TRUE(l.AppendRow({"i_smem", "i_no"}, {"x", "G01"}));
      n = 0;
      for (bool ok = l.First(); ok && c.change > 0; ok = l.Next()) {
        if (++n % c.change == 0) {
          ASSERT_TRUE(l.SetFieldValue("i_num", "77"));
        }
      }
      if (c.readd) {
        ASSERT_TRUE(l.First());
        const int32_t first = l.RecordOffset();
        ASSERT_TRUE(l.Next());
        EXPECT_LT(l.RecordOffset(), first) << c.name;  // the chain runs against file order
      }
    }
    EXPECT_EQ(t.book.rec_bg(), reply) << c.name;
    EXPECT_TRUE(t.Ledger() == want) << c.name;
  }
}

// A rebuild over a ledger whose chain loops back from three fifths of the way to its 10th
// record, the records of the loop holding the rows that come to them on the second round: the
// rows go round the loop until they run out, each compared with the record as the rows before
// it left it (a copy read before the first round would hold the row), as pinned.
TEST(LedgerBytes, RebuildOverALedgerWhoseChainLoops) {
  JxcTestBook t;
  BookAllowingNegativeStock(t, 3, 120);
  ASSERT_EQ(t.book.rec_bg(), "R=OK");
  {
    TBaseTable l(t.book.BookDb.get());
    ASSERT_TRUE(l.Open("libinfo"));
    std::vector<int32_t> recs;
    for (bool ok = l.First(); ok; ok = l.Next()) recs.push_back(l.RecordOffset());
    const size_t from = 10, to = recs.size() * 3 / 5, loop = to - from + 1;
    ASSERT_GT(to, 200u);
    ASSERT_LT(to, 300u);  // the loop lies within the ledger's first 256 KB
    BookFile& f = t.book.BookDb->File();
    std::string data(static_cast<size_t>(l.Layout()->record_length), '\0');
    for (size_t i = from; i + loop < recs.size(); ++i) {
      ASSERT_TRUE(f.Read(recs[i + loop] + kRecordHeadSize, data.data(), data.size()));
      f.Write(recs[i] + kRecordHeadSize, data.data(), data.size());
    }
    f.WriteInt(recs[to] + kHeadNextAt, recs[from]);
  }
  const std::string reply = t.book.rec_bg();
  EXPECT_EQ(Sha256Hex(reply + "\n" + LedgerBytes(t.book)).substr(0, 32),
            "571524cc712698faccd607b48d02b05b")
      << GbkToUtf8(reply);
}

}  // namespace
}  // namespace qirn
