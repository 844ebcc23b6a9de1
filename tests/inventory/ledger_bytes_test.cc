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

  void Goods() {
    const std::string units[] = {G("个"), "pc", G("kg"), ""};
    const std::string bigs[] = {G("箱"), "BOX", "", G("个")};
    const std::string factors[] = {"12", "6", "1", "0", "", "2.5", "24"};
    for (int g = 0; g < 14; ++g) {
      const std::string no = goods_[g];
      std::string txt = "i_no=" + no + "\r\ni_unit=" + PickOf(units) + "\r\ni_bunit=" + PickOf(bigs) +
                        "\r\ni_unitnum=" + PickOf(factors) + "\r\ni_inprice=" + Number(20) + "\r\n";
      t_.book.table_add("wareno", "", txt);
      if (Pick(8) == 0) t_.book.table_add("wareno", "", "i_no=" + no + "\r\ni_inprice=99\r\n");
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
       {"a4843553394053d0af731da26d65a2f8",
        "cf378e8289a1326fc0387d63ca810094",
        "2d471e84fcf0fdef1040b3e091f721c3",
        "4a621ae4f8c14f307b23133e53633eae",
        "7302777bc3b8e712c470d58fa648a107",
        "7182a3b08b39231bab093b2118929130",
        "d5ecf06efdab29303be8d6fecd105ed5"}},
      {2,
       {"138f6ba20775b096effd2c2f353c62a6",
        "b1c0d0c77ceaf14c293b530fb96890c7",
        "e03343fae81e049ee85f745e88c075ee",
        "316a0c822e307087864044e550a2f9ab",
        "4e1b1b560e75b982314e1a429eccd28e",
        "c60c860f89d16172faca20b4e092acae",
        "3db926197c683a753a4363a9b7103e10"}},
      {3,
       {"847c926c425b219c33d6af4945e61be8",
        "39723f4c2bde44384ea8c3ca4730e326",
        "a33aaed6ae6c170ffd4fc939920f7155",
        "b3ca7cfd71349bd5f37fd79b31370274",
        "75ae282074ad9fa4677f645dccb20ca3",
        "d734c833afae1485776db3185b46f4e2",
        "20abf1bae62ff32d3f0d886161a6c134"}},
      {4,
       {"f9b0526a414b1e0bed0a318a46f7c4ba",
        "50989d10e5bd64859651e9d3debbdf3c",
        "0abaf92943808f8178645bb67bb1c439",
        "8efd1c98f083b04eec0c4f7efa11c678",
        "313600db679e1bd7bee37cd08817c75c",
        "d143826f45503cf98958d9f94813686e",
        "8f20b8cde314f7aa203fd45352903147"}},
      {5,
       {"717a10667db41f2d29b77f588e20867b",
        "4ba0629ab1959b0130c6b3d37e2035d4",
        "8a6055b4b1b32bc14997a7d36afd0a76",
        "9d2b947ea655120fe63a683b1f24d116",
        "be71741911e6ba5c98d24d0de5914ca4",
        "f1c48d0a797a17aa5b81232bdf717091",
        "e20036950cebe7fb2ac470c8d2d4a0f3"}},
      {6,
       {"1353a4df75003c008281be834933d6b1",
        "48107bb6557de1b71316a9645e79deb6",
        "fb22483790690d3e49b5d7771f861aca",
        "0f1db33ac12ac47ea28910c619214eff",
        "d46e08c9e0506a211342e427697620fc",
        "a6359720abd7e9df746b3f16b31cd600",
        "03a844c8df85ba64982b93aceb772f3c"}},
      {7,
       {"c9c21986481721b7a95abdb0682e1038",
        "52544b43ce9f247cee269b2c5d0fd0a9",
        "3463ec74df5be0a2a43ce7db4d5d400e",
        "33cba6a9eb8bf441dfe9080af39a15c0",
        "998948c5174137303f5fced4821c43c9",
        "f99deb3552da607f39a9c7bdd33d723e",
        "9c1335fc60f957e608f95d85983c4d21"}},
      {8,
       {"e412963547bc54cc193b1c8f4b45a942",
        "c4290e726ab4ecd4c2f7771d0fcba948",
        "7294fb6f17285ef2a7cb14508233c41b",
        "58d411ff32d316cab7371aac9df5d70c",
        "b5d99a059a19254c77029c67cce29201",
        "07ce0fc79a238da1750367f2a83c3066",
        "1d2396f5469e3bc2b9ea0f94471cb32f"}},
      {9,
       {"35bfa2a4958e01cf2ffea6a2561e3c10",
        "838c4bff5294609c4d139cbf9718cd0f",
        "eb9d27e235311362e86c968031ad0cf7",
        "de1e663f017285917059ec02361302f7",
        "5578390ed0944f771a494557353cc580",
        "f276db7cbd670db955ced46527c88be3",
        "7dd35baa1f5b4dbfe55cc8ae288e9a19"}},
      {10,
       {"9e86c3ed52f905c038f3d222aa3a2922",
        "9ea72eeb159069861cef59ebd7ad81b4",
        "37dcb07b6f65640da5c4a4489ec8035c",
        "9566a2db80e6ebaf0f0c6f1667cf4c20",
        "249844f7fd2dfc587e5d005bc3eeaf7f",
        "e27bb3ff3f4e84ad28cd13abadea137f",
        "99411909065420c9af9d17da09766ffc"}},
      {11,
       {"d89a976bb23956c4756c65e61c60d8ff",
        "82e04dac4ff119f2aa191483ad7c445e",
        "8949643f245e1aac25f6069f80e60d8a",
        "b829131e11c767966a0b0aa5d87a8ee5",
        "70cada832a8bb953e2cd879f2f8f8df8",
        "885a39f742e97037e050dd96a6b5c996",
        "625d1dfde9c171b2c92f82ac15c66961"}},
      {12,
       {"98d20bc9e5bb7033c9e68e6f93ba12e9",
        "00161eb42beecf75fc716f00d2baf163",
        "0a636ddd68d2432b2ead2e05ce27c2ff",
        "2de1f8bb53818ab7d5105ec5f54ce572",
        "7ee527c57f0896cd8b68e506f47e98e3",
        "69b15d354b481809a4f682af638c667d",
        "86360b519180de0cccc40ae6d0b24dd2"}},
      {13,
       {"192414dd010d181fa7b2c7083c8454d0",
        "38f78711cdabd56ae684198b61f36581",
        "d9e80dadf78d8678e39921ff8acd5cb6",
        "cb6d9dea3b2ba5d685b216a7219e4178",
        "363f4bdfcc52df303c6e05e8c654e075",
        "f19b436ac6520f5788306070547cc85f",
        "ccf0c6c23c63701ca51093fb1cb04854"}},
      {14,
       {"0523f9e823431037d090bde2ce40fc78",
        "27eab766c737cd3669820ec27e1e801e",
        "3d9cdd41fdc1b4d353523e62b1e759c7",
        "b2011c6b0a593bd5e98c4f18836632e7",
        "d70e89dadff8b520145291a796455916",
        "bbbc922883027dbcebe77779f912227a",
        "23b7cdaad85f136fd7145ff5acbe9f45"}},
      {15,
       {"038cce704f96ed43b437641213084b33",
        "c98fc0ea36464cd20d4bbc1cd5d01a6a",
        "cb15758452c1c056800cace0ac9e8cc8",
        "58dbc09f0946b12526b56b4bf725584a",
        "2a2bf6673d02eb6f4483104351ce2030",
        "782167db341fac52f2fbc5cbd3f5affd",
        "5981fdbca97b2ee1aa4251796aa01c07"}},
      {16,
       {"a54e95e9cf13c8100b887b64737cfcc1",
        "5bce2310f698d2476e008aabfd9e6911",
        "5a0e64f0a70cfc5c8f96ba075fb0a7ae",
        "ffd8d5d46f224288bfd6b5474ed1a129",
        "5e7b86001257151f9b7a301c993be184",
        "e392c4286c726ce824cb255ff9bfafd0",
        "d61b04804f88aeae9a55dc5322980b63"}},
      {17,
       {"843b9bd3ef485fa12f0c78e90e6b2215",
        "8244ce8010ae555bc10715930b086c64",
        "afdb508186083d7e4cc8d18e4904efd8",
        "6607e5756df9f37bd7b420371fc9db22",
        "b265cb870ec711f4eaf510f67fe8d7ba",
        "43f0578f54d4ab2bff5eec80ed3291e7",
        "882fd59e925cd38144d3b5cb98ea542d"}},
      {18,
       {"4ced1193299de518d832325137397543",
        "762e687be1b61527fec14755c32b17b4",
        "21f0d1b215130730f185addf9c2c70d8",
        "672994f980fd34f0ffafc79d15df27da",
        "76a3029104382f2fb5fbe38424ce9288",
        "0d54cd49db3ff6d4f4f689494c6268a2",
        "4dc0c09a8de24a15b8a8376adc885a1f"}},
      {19,
       {"6bac21b3afee69246c1c961eb9014ba8",
        "3a9af9b386b3eaefb7b88314853ba21a",
        "96f7fdada0b5455b6fe761182936f06b",
        "a8e1db37f1e21a3bac050cffb8c02f31",
        "1bb562636651fa6bf872a53c672555e1",
        "9ff99e358a27fe0fdfe35839e91cfed4",
        "01f73be81e2f4331ab4d624d5f0395b5"}},
      {20,
       {"63862c4a083e421ab7c2504b50090fa9",
        "5d0f229ba4c799ddb38f2a8d8e2dab2a",
        "ae02cf98b3bb50421bddfeda4ca26a33",
        "e8005f93229359dc5455060f7d944329",
        "1d5cadfce0572f2c3bd46da84a4fbf62",
        "ad1e53a8b0bb8e1d9a3c57b0b4475c90",
        "1e02b91405b9b31a1a995cba2199b809"}},
      {21,
       {"cbdfebfd7e499af29959da74651365d7",
        "d61e0cff11f50bfa1dce56588a2c09ab",
        "9cc828a5c8d9e9b566c53c850ded080f",
        "b3d26faf53bd347c3614a4174209a9f4",
        "c1c2606a40b28ca63a1bdb42efb13a2e",
        "783bee47a638be7e886ee22b817d06d8",
        "7c4ece16619da2c0c557831a87d4f8a5"}},
      {22,
       {"65bb9c6241c441ced4cf339b092c1a41",
        "1f553101c71c3fb9e4df72e28e75be11",
        "6360fa20d0485015c9c4f9d529da202f",
        "1da25f1893667a32e1d4b4ca80d86858",
        "fc3dc8631e779d0485b0f864b088b036",
        "10e68063eac70c016a598d4794805315",
        "0002a5c036b4398734c80b81a64e6625"}},
      {23,
       {"21a705932ffc7e8df9ddb9c914bb976e",
        "dc0d5335852d7c92e92c35b24ef72339",
        "9c50bc8f50381945f74e15bb66955edc",
        "a7d15658265f81f106ebf8afa54d6dfa",
        "7abd169a19c409b01337f240a0883a36",
        "a13762a1686782a0538f38f07e551526",
        "13432ec57ecbdb4363cd3b83311d111d"}},
      {24,
       {"40870e0483cd4f2c8c4791487cea3d56",
        "d6855de4d0f37308786793b32d27f83d",
        "1c7e6a127479d06575a7ebc0c103456b",
        "d21b58d3222c1c3deb9ad66da66967af",
        "a3283fba196eeb42e8ff80c3d311b446",
        "b05652cb30c7aaa5d3f2004436f632e1",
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
