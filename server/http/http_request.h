// One HTTP request as a route handler sees it, and the reply it fills in.
// Field names and values are system text (GBK) once the port's conversion has run.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qirn {

struct HttpField {
  std::string name;
  std::string value;
  // Set by the UTF-8 conversion when the name or value lost characters on the way to code
  // page 936 (each became "?"): such a field is read, never written into a book.
  bool lost = false;
};

// Whether any field lost characters in its conversion: a route that stores text then refuses
// the request before it writes anything, once it has found its book (a missing book keeps its
// own answer).
bool AnyFieldLost(const std::vector<HttpField>& fields);
// The refusal of a route whose answer is a status line: "R=文字中有帐套不能保存的字符，没有保存".
const std::string& TextLostReply();

struct HttpRequest {
  int port = 0;              // the port's role: 8008, 8009, 80 or 8010 (not the bound number)
  std::string method;        // "GET", "POST", ...
  std::string path;          // the document, without the query, URL-decoded as the library gives it
  std::string remote_ip;     // the client's address
  std::string host;          // the Host header
  std::string content_type;  // as sent
  std::string query;         // the raw query string (after "?")
  std::string body;          // the raw body, unless it was kept on disk
  // Port 8010 keeps bodies other than forms on disk: they are mapped here instead of `body`.
  std::shared_ptr<const std::string_view> spooled_body;
  std::vector<HttpField> headers;
  // Body fields (form posts only) then query fields, in order; GBK after the port's conversion.
  std::vector<HttpField> fields;

  // The raw body wherever it is kept.
  std::string_view Body() const { return spooled_body ? *spooled_body : std::string_view(body); }
  // The first field whose name equals `name` without regard to ASCII case; "" when none.
  std::string Field(std::string_view name) const;
  // Every value of fields named `name` (ASCII case ignored), in order.
  std::vector<std::string> FieldAll(std::string_view name) const;
  bool HasField(std::string_view name) const;
  // The fields as one text of name=value lines separated by CR LF (no CR LF after the last).
  std::string FieldsText() const;
  // The first header of that name (case ignored); "" when none.
  std::string Header(std::string_view name) const;
};

// The content types of texts in code page 936: plain text, which no browser runs, and the
// few pages that are meant as pages.
inline constexpr char kPlainTextGbk[] = "text/plain; charset=gb2312";
inline constexpr char kHtmlGbk[] = "text/html; charset=gb2312";

struct HttpReply {
  std::string body;          // the content text
  std::string content_type;  // empty: the server's default ("text/html")
  std::vector<HttpField> headers;  // extra header lines, e.g. {"Access-Control-Allow-Origin", "*"}
  // When not empty, a file (system path, "\" separators) to serve instead of `body`; the
  // content type follows its extension unless set. A missing file answers 404 with no body.
  std::string file_path;
  // The file is this reply's own copy: it goes as soon as the reply has its bytes, whatever
  // becomes of the reply (a HEAD request, a client that leaves, a failed write).
  bool file_is_copy = false;
  // Runs once the reply is over, told whether the client has it whole: true only after its
  // last byte was written; false after a write that failed or was cut off, for a HEAD request
  // and for a reply never sent (used to hand a file out once, or to put it back).
  std::function<void(bool whole)> after_sent;

  void AddHeader(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
  }
  // A page no browser keeps (in its cache or its history's page cache): what was typed into it
  // is never shown again by Back.
  void KeepOutOfPageCache() { AddHeader("Cache-Control", "no-store"); }
  // A reply to the browser client: content type "application/x-www-form-urlencoded", the three
  // cross-origin header lines, and the GBK text URL-encoded as UTF-8 (lower-case hex).
  void SetBrowserText(std::string_view gbk_text);
  // Only the content type and the three cross-origin header lines of a browser reply.
  void SetBrowserHeaders();
  // A download: content type "application/octet-stream" and the header
  // 'Content-Disposition: attachment; filename="<name>"', the name (GBK) sent as UTF-8 with
  // double quotes made "_".
  void SetAttachment(std::string_view gbk_name);
};

// The field text of one request: name=value lines (GBK), read with first-match lookup.
// How long one connection may keep a port waiting, and what waiting replies may hold.
struct ConnectionLimits {
  int head_ms = 10000;         // for a whole request head, from the start of its wait
  int body_pause_ms = 30000;   // between two pieces of a body
  int write_pause_ms = 30000;  // for the client to take more of a reply
  // The replies not yet taken by their clients, all ports together; past it the connections
  // whose replies have waited longest without progress are reset.
  size_t reply_budget_bytes = size_t{256} << 20;
  // The request bodies held in memory, all ports together; a body that would take them past it
  // is kept in a temporary file under the data folder instead.
  size_t body_budget_bytes = size_t{256} << 20;
  int event_loops = 0;  // a port's event loops; 0: one a core
};

// Splits the "&"-joined, URL-encoded form text into fields ("+" is a space, "%hh" a byte).
std::vector<HttpField> ParseFormFields(std::string_view form_text);
// The same, for a long text read once from its start to its end (a body kept in a file and
// mapped): `consumed(n)` is told, a stretch at a time, that its first n bytes are not read again.
std::vector<HttpField> ParseFormFields(std::string_view form_text,
                                       const std::function<void(size_t)>& consumed);

// Converts every name and value from UTF-8 to GBK (ports 8009 and "/jxc_info"), marking the
// fields that lost characters.
void ConvertFieldsFromUtf8(std::vector<HttpField>& fields);

// A name or path from a query or path of ports 80 and 8010, whose pages send UTF-8 while older
// links send code page 936: bytes that read as UTF-8 (four-byte sequences included) and are not
// plain ASCII are converted, so that a character the code page lacks comes as "?", which no
// safe name holds, rather than as other characters read from its UTF-8 bytes.
std::string QueryText(std::string_view bytes);

// First-match lookup of a field, the name compared without regard to ASCII case; "" when absent.
std::string FieldValue(const std::vector<HttpField>& fields, std::string_view name);
// Every value of a repeated field (as TXT), each followed by CR LF.
std::string FieldLines(const std::vector<HttpField>& fields, std::string_view name);

// First-match lookup in a CR LF name=value field text (the form `fun_proc` receives).
std::string FieldOfText(std::string_view field_text, std::string_view name);

}  // namespace qirn
