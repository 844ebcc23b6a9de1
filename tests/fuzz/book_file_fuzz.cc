// Build: clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. tests/fuzz/book_file_fuzz.cc tablestore/*.cc common/*.cc -lz -o /tmp/book_file_fuzz
// Run:   /tmp/book_file_fuzz CORPUS_DIR -max_total_time=300 -timeout=10 -jobs=4 -workers=4
// Fuzzes the book file reader and writers: any bytes as a book file, opened, walked, read,
// changed, loaded by script, compacted, copied and read by a second object. Nothing may
// crash, hang or touch memory it does not own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/table_script.h"

namespace {

void Exercise(qirn::TBaseDB& db, const std::string& scratch) {
  using qirn::TBaseTable;
  const std::vector<std::string> names = db.TableNameList();
  (void)db.TableNames();
  (void)db.Header();
  for (const std::string& name : names) {
    TBaseTable t(&db);
    if (!t.Open(name)) continue;
    (void)t.RecordCount();
    int n = 0;
    for (bool on = t.First(); on && n < 1000; on = t.Next(), ++n) {
      for (int i = 0; i < t.FieldCount(); ++i) (void)t.FieldByIndex(i);
      t.LoadRecord();
      if (t.FieldCount() > 0) (void)t.BufferedField(t.Fields()[0].name);
    }
    for (bool on = t.Last(); on && n < 2000; on = t.Prior(), ++n) (void)t.RecordAsEscapedRow();
    if (t.FieldCount() > 0) {
      const std::string f = t.Fields()[0].name;
      const std::string g = t.Fields()[static_cast<size_t>(t.FieldCount() - 1)].name;
      t.FindFirstValue(f, "x");
      (void)t.FieldValue(g);
      t.FindFirst2Backward(f, "", f, "");
      t.FindLast3(f, "", g, "x", "nope", "");
      t.FilterFirst({f + "=", g + "=1"});
      t.FindFirstInRange(g, -5, 5);
      t.MaxFloatWhere(f, {});
      t.MaxIntWhere(g, {f + "=x"});
      t.ValueExistsElsewhere(f, "");
      (void)t.RecordAsLines();
    }
  }
  // Changes on whatever the file holds.
  for (const std::string& name : names) {
    TBaseTable t(&db);
    if (!t.Open(name)) continue;
    if (t.First()) {
      for (int i = 0; i < t.FieldCount(); ++i)
        t.SetFieldByIndex(i, std::string(static_cast<size_t>(i * 37 % 300), 'v'));
      t.Insert();
      t.Delete();
    }
    if (t.Append()) {
      for (int i = 0; i < t.FieldCount(); ++i) t.SetFieldByIndex(i, "new value");
    }
    if (t.FieldCount() > 0) {
      std::vector<std::string> names;
      t.FieldNamesToList(names);
      t.AppendRow(names, {"r1", std::string(70, 'r')});
      t.UpdateWhere(names[0], "u", names.back(), "new value");
      t.FindFirstValue(names[0], "new value");
      t.DeleteWhereFromHere(names[0], "u");
    }
    t.Last();
    t.Delete();
    t.UpdateMatching({"a=b"}, {});
    if (names.size() > 1) t.Clear();
  }
  db.CreateTable("FuzzT", {"I_A String(8) key", "I_V Var", "I_S String(6) sec"});
  TBaseTable t(&db);
  if (t.Open("FuzzT")) {
    t.AppendValues({"I_A=1", "I_V=" + std::string(120, 'q'), "I_S=pw"});
    t.AppendValues({"I_A=2", "I_V=short"});
  }
  qirn::RunTableScript(t, "Table=FuzzT\r\nF=I_A\tI_V\r\nV=3\tv\r\nReport=x\r\na\r\nEndReport\r\n",
                       qirn::ScriptMode::kReplace);
  // A second object on the same file reads what the first wrote.
  qirn::TBaseDB other;
  if (other.Open(db.Path(), "", "", "1")) {
    for (const std::string& name : other.TableNameList()) {
      TBaseTable o(&other);
      if (!o.Open(name)) continue;
      int n = 0;
      for (bool on = o.First(); on && n < 1000; on = o.Next(), ++n) (void)o.RecordAsRow();
    }
  }
  if (t.HasTable() || !names.empty()) {
    TBaseTable any(&db);
    any.SaveCompact(scratch + ".c");
    qirn::DeleteFileAt(scratch + ".c");
  }
  qirn::TBaseDB target;
  if (target.Open(scratch + ".t", "", "", "0")) {
    target.CreateTable("FuzzT", {"I_A String(8)", "I_V Var"});
    db.CopyTables(target);
    target.Close();
  }
  qirn::DeleteFileAt(scratch + ".t");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/book_fuzz_" + std::to_string(::getpid()) + ".wdb";
  qirn::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  {
    qirn::TBaseDB db;
    if (db.Open(path, "", "", "1")) Exercise(db, path);
  }
  qirn::DeleteFileAt(path);
  return 0;
}
