// One map for the whole process, under one mutex: the memory is read only where a page's save
// meets a record that differs from what the page read, and written where records are changed
// or deleted, both far rarer than the mutex could make slow.
#include "common/record_memory.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "common/disk.h"

namespace qirn::record_memory {
namespace {

struct List {
  std::map<std::string, std::vector<std::string>> texts;
  std::deque<std::string> order;  // keys, the oldest kept first
};

std::mutex mu;
std::map<std::string, std::map<std::string, List, std::less<>>, std::less<>>& Books() {
  static auto* books =
      new std::map<std::string, std::map<std::string, List, std::less<>>, std::less<>>;
  return *books;
}

// Book names are matched as the file layer matches them: one-byte letters without regard to
// case, double-byte characters as they are.
std::string BookKey(std::string_view book) { return FileNameKey(book); }

}  // namespace

std::vector<std::string> Texts(std::string_view book, std::string_view list, std::string_view key) {
  std::lock_guard<std::mutex> lock(mu);
  auto b = Books().find(BookKey(book));
  if (b == Books().end()) return {};
  auto l = b->second.find(list);
  if (l == b->second.end()) return {};
  auto t = l->second.texts.find(std::string(key));
  return t == l->second.texts.end() ? std::vector<std::string>{} : t->second;
}

void Keep(std::string_view book, std::string_view list, std::string_view key,
          const std::string& text, size_t kept) {
  std::lock_guard<std::mutex> lock(mu);
  List& l = Books()[BookKey(book)][std::string(list)];
  auto [it, added] = l.texts.try_emplace(std::string(key));
  if (added) {
    l.order.push_back(it->first);
    if (l.order.size() > kKeysABook) {
      l.texts.erase(l.order.front());
      l.order.pop_front();
    }
  }
  std::vector<std::string>& texts = l.texts[std::string(key)];
  if (std::find(texts.begin(), texts.end(), text) != texts.end()) return;
  if (texts.size() >= kept && !texts.empty()) texts.erase(texts.begin());
  texts.push_back(text);
}

void Forget(std::string_view book, std::string_view list, std::string_view key) {
  std::lock_guard<std::mutex> lock(mu);
  auto b = Books().find(BookKey(book));
  if (b == Books().end()) return;
  auto l = b->second.find(list);
  if (l == b->second.end()) return;
  if (l->second.texts.erase(std::string(key)) == 0) return;
  auto& order = l->second.order;
  order.erase(std::find(order.begin(), order.end(), std::string(key)));
}

void ForgetBook(std::string_view book) {
  std::lock_guard<std::mutex> lock(mu);
  Books().erase(BookKey(book));
}

}  // namespace qirn::record_memory
