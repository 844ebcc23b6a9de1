// The journal replay registry: one handler per journaled command name (case-insensitive),
// and the hooks through which the rebuild stages its work. The walker itself is
// TBaseData::ReplayJournal (replay.cc).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

class TBaseData;

// One journal record as the replay hands it to a handler.
struct JournalRecord {
  std::string command;  // the "com=" value
  std::string para;     // the "para=" value, as the wrapper joined it
  std::string data;     // the data text as the wrapper gave it (lines joined by CR LF)
  bool staging = false; // the rebuild's staging flag
  std::string time;      // the record's journal time; "" when unknown
};

// A handler splits the para the way its wrapper joined it (SplitJournalPara) and calls the
// command's worker - never the wrapper, so nothing is journaled again. Its result is the
// worker's reply.
using ReplayHandler = std::function<std::string(TBaseData&, const JournalRecord&)>;

// Adds or replaces the handler of a command. Thread-safe.
//
// How handlers get registered: every file that owns journaled commands defines one function
// `void Register<Area>ReplayHandlers()` that calls RegisterReplayHandler for each of its
// commands, and InitReplayRegistry (replay_init.cc) calls all of them once, in a fixed order
// (a later registration replaces an earlier one of the same name, so the rebuild's staging
// handlers are registered last). No static registrar objects: a static library would drop
// them. TBaseData::ExecJournalCommand calls InitReplayRegistry itself.
void RegisterReplayHandler(std::string_view command, ReplayHandler handler);
// The handler of a command, or an empty function when it has none.
ReplayHandler FindReplayHandler(std::string_view command);
int ReplayHandlerCount();
// Runs every Register<Area>ReplayHandlers function exactly once (thread-safe).
void InitReplayRegistry();
// Registration functions of the subsystems above the account book (the ledgers), which
// this library cannot name: InitReplayRegistry runs them after its own, and one added after
// that runs at once. Adding the same function again does nothing. Thread-safe.
void AddReplayRegistrar(void (*registrar)());

// The para split at TAB or at "," (as the wrapper joined it); an empty para gives one empty
// part.
std::vector<std::string> SplitJournalPara(std::string_view para, char separator);
// The first `keys` comma fields of a para, then everything after them as the last part (a
// value may itself hold commas); keys + 1 parts, missing ones empty.
std::vector<std::string> SplitCommaKeys(std::string_view para, size_t keys);

// The progress, status and message channel of long book operations (replay, rebuild).
// The default does nothing; the server window or a test overrides what it needs.
class BookProgress {
 public:
  virtual ~BookProgress() = default;
  virtual void Start(int maximum) {}                 // position 0, shown
  virtual void Step() {}                             // advance by one
  virtual void Finish() {}                           // hidden
  virtual void Status(const std::string& text) {}    // e.g. "<command>[<line index>]"
  virtual void Message(const std::string& text) {}   // to the server's operator
};

// The rebuild's part in the walk: staging the carry-forward date at a size line, and the
// staged work that runs when the walk ends. Either may be empty (then nothing happens).
struct RebuildHooks {
  std::function<void(TBaseData&, const std::string& period, const std::string& date)>
      stage_carry_forward_date;
  std::function<void(TBaseData&, BookProgress*)> run_staged_work;
};
void SetRebuildHooks(RebuildHooks hooks);  // thread-safe
RebuildHooks GetRebuildHooks();

// Registration functions called by InitReplayRegistry (one per owning file).
void RegisterSettingsReplayHandlers();  // book_settings.cc
void RegisterChartReplayHandlers();           // chart_of_accounts.cc
void RegisterMasterDataReplayHandlers();      // master_data.cc
void RegisterOperatorPeriodReplayHandlers();  // operators_periods.cc
void RegisterOpeningBalanceReplayHandlers();  // opening_balances.cc
void RegisterBookToolReplayHandlers();  // book_tools_replay.cc
void RegisterCashFlowReplayHandlers();  // cash_flow_items.cc

}  // namespace qirn
