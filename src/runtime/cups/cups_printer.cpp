// The CUPS back end of the printer: the only file that speaks libcups. Each
// status question and each report is one short IPP conversation on its own
// connection: find the queue (named, or the default), read its attributes,
// and for a report create a named job, with the options the user keeps for
// the queue in the lpoptions files (as lp sends them), and send the report as
// its one document. Every request has a time limit, so a server that accepts
// and never answers costs seconds. The destination and its options are read
// here from the lpoptions files, as libcups reads them, rather than through
// cupsGetNamedDest or cupsGetDests2: those look for printers on the network
// and on connections of their own, which a server that hangs holds a minute.
#include "runtime/cups/cups_printer.h"

#include <cups/cups.h>

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "runtime/base/cp437.h"
#include "runtime/env/env.h"
#include "runtime/env/job_buffer.h"
#include "runtime/base/report_text.h"

namespace vek {

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kConnectMs = 3000;
// How long one step may wait for the server, and how often libcups checks.
constexpr auto kAnswerLimit = std::chrono::seconds(4);
constexpr double kWaitSlice = 0.2;
constexpr size_t kWriteChunk = 64 * 1024;
constexpr int64_t kOptionsLimit = 1 << 20;  // an lpoptions file is a few lines

constexpr uint8_t kBusy = kPrinterSelected;
constexpr uint8_t kOffline = kPrinterIoError;
constexpr uint8_t kPaperOut = kPrinterReady | kPrinterOutOfPaper;

const char kRawModel[] = "Local Raw Printer";

bool hasReason(const std::string& reasons, const std::string& keyword) {
  size_t at = 0;
  while (at <= reasons.size()) {
    size_t end = reasons.find(',', at);
    if (end == std::string::npos) end = reasons.size();
    std::string_view one(reasons.data() + at, end - at);
    if (one.substr(0, keyword.size()) == keyword) return true;
    at = end + 1;
  }
  return false;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

struct IppDeleter {
  void operator()(ipp_t* i) const { ippDelete(i); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// One connection to the print server with a deadline that each request
// restarts. Everything goes over this connection: libcups's destination
// helpers open connections of their own after a failure, which wait a minute.
class Conversation {
 public:
  Conversation() {
    server_ = cupsServer();
    http_ = httpConnect2(server_.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
    if (http_) httpSetTimeout(http_, kWaitSlice, &Conversation::keepWaiting, this);
  }
  ~Conversation() {
    if (http_) httpClose(http_);
  }
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  bool connected() const { return http_ != nullptr; }
  bool timedOut() const { return timedOut_; }
  std::string serverName() const { return server_[0] == '/' ? "the print server" : "the print server " + server_; }
  std::string noAnswer() const {
    return serverName() + (timedOut_ ? " did not answer in time" : " cannot be reached");
  }

  // Sends a request (with `document` as its data, if any) and gives the
  // response, or null when the server did not answer.
  Ipp ask(ipp_t* request, const std::string& resource, const std::string* document = nullptr) {
    deadline_ = Steady::now() + kAnswerLimit;
    timedOut_ = false;
    if (!document) return Ipp(cupsDoRequest(http_, request, resource.c_str()));
    bool sent = cupsSendRequest(http_, request, resource.c_str(), CUPS_LENGTH_VARIABLE) == HTTP_STATUS_CONTINUE;
    for (size_t at = 0; sent && at < document->size(); at += kWriteChunk) {
      deadline_ = Steady::now() + kAnswerLimit;
      size_t n = std::min(kWriteChunk, document->size() - at);
      sent = cupsWriteRequestData(http_, document->data() + at, n) == HTTP_STATUS_CONTINUE;
    }
    deadline_ = Steady::now() + kAnswerLimit;
    Ipp response(sent ? cupsGetResponse(http_, resource.c_str()) : nullptr);
    ippDelete(request);
    return response;
  }

 private:
  static int keepWaiting(http_t*, void* self) {
    auto* c = static_cast<Conversation*>(self);
    if (Steady::now() < c->deadline_) return 1;
    c->timedOut_ = true;
    return 0;
  }
  std::string server_;
  http_t* http_ = nullptr;
  Steady::time_point deadline_ = Steady::now() + kAnswerLimit;
  bool timedOut_ = false;
};

bool succeeded(const Ipp& response) { return response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string printerUri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", name.c_str());
  return uri;
}

ipp_t* requestFor(ipp_op_t op, const std::string& queue) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// Which queue a report goes to, and the setting that chose it, which a
// message about a missing queue names.
struct Destination {
  std::string name, instance;
  std::string chosenBy;  // empty: the print server's own default
};

Destination parseDestination(std::string_view text, std::string chosenBy) {
  size_t slash = text.find('/');
  Destination d{std::string(text.substr(0, slash)), "", std::move(chosenBy)};
  if (slash != std::string_view::npos) d.instance = std::string(text.substr(slash + 1));
  return d;
}

// One "Dest" or "Default" line of an lpoptions file.
struct LpoptionsLine {
  bool isDefault = false;
  Destination destination;
  std::string options;  // as lpoptions -o wrote them, for cupsParseOptions
};

// The lines of one lpoptions file, read as libcups reads them: a "#" not
// after a backslash starts a comment, the first word says what the line is,
// the destination follows up to a blank, and the rest are its options.
std::vector<LpoptionsLine> lpoptionsLines(Env& env, const std::string& path) {
  std::string text;
  // The environment's file access never waits on a pipe in a file's place.
  if (!readWholeFile(env.files(), path, kOptionsLimit, &text).ok()) return {};
  std::vector<LpoptionsLine> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (size_t hash = 0; (hash = line.find('#', hash)) != std::string::npos;) {
      if (hash > 0 && line[hash - 1] == '\\') {
        line.erase(hash - 1, 1);
        continue;
      }
      line.erase(hash);
    }
    std::istringstream fields(line);
    std::string word, dest;
    if (!(fields >> word >> dest)) continue;
    bool isDefault = strcasecmp(word.c_str(), "Default") == 0;
    if (!isDefault && strcasecmp(word.c_str(), "Dest") != 0) continue;
    std::string options;
    std::getline(fields, options);
    lines.push_back({isDefault, parseDestination(dest, ""), options});
  }
  return lines;
}

// The machine's lpoptions file, then the user's.
std::vector<std::string> lpoptionsFiles(Env& env) {
  std::vector<std::string> files = {env.setting("CUPS_SERVERROOT", "/etc/cups") + "/lpoptions"};
  std::string home = env.setting("HOME");
  if (!home.empty()) files.push_back(home + "/.cups/lpoptions");
  return files;
}

// The user's own default, as lp finds it: LPDEST, PRINTER (but not
// PRINTER=lp), then the lpoptions files (the user's before the machine's).
// An empty name leaves the choice to the print server.
Destination userDefault(Env& env) {
  if (std::string value = env.setting("LPDEST"); !value.empty()) return parseDestination(value, "LPDEST");
  if (std::string value = env.setting("PRINTER"); !value.empty() && value != "lp")
    return parseDestination(value, "PRINTER");
  std::vector<std::string> files = lpoptionsFiles(env);
  for (auto file = files.rbegin(); file != files.rend(); ++file)
    for (const LpoptionsLine& line : lpoptionsLines(env, *file))
      if (line.isDefault) return {line.destination.name, line.destination.instance, "lpoptions -d"};
  return {};
}

bool sameDestination(const Destination& a, const Destination& b) {
  return strcasecmp(a.name.c_str(), b.name.c_str()) == 0 && strcasecmp(a.instance.c_str(), b.instance.c_str()) == 0;
}

// Options of libcups, freed with their holder.
class JobOptions {
 public:
  JobOptions() = default;
  ~JobOptions() { cupsFreeOptions(count_, options_); }
  JobOptions(const JobOptions&) = delete;
  JobOptions& operator=(const JobOptions&) = delete;
  void parse(const std::string& text) { count_ = cupsParseOptions(text.c_str(), count_, &options_); }
  void remove(const char* name) { count_ = cupsRemoveOption(name, count_, &options_); }
  // Adds them to a request as lp's Create-Job carries them.
  void encodeInto(ipp_t* request) const {
    for (ipp_tag_t group : {IPP_TAG_OPERATION, IPP_TAG_JOB, IPP_TAG_SUBSCRIPTION})
      cupsEncodeOptions2(request, count_, options_, group);
  }

 private:
  int count_ = 0;
  cups_option_t* options_ = nullptr;
};

// The options the user set for the destination with lpoptions -p Q -o ...,
// as lp takes them: in each file the first line of the destination, the
// user's file over the machine's. The job's own name and format stay ours.
void lpoptionsFor(Env& env, const Destination& destination, JobOptions* options) {
  for (const std::string& file : lpoptionsFiles(env)) {
    for (const LpoptionsLine& line : lpoptionsLines(env, file)) {
      if (!sameDestination(line.destination, destination)) continue;
      options->parse(line.options);
      break;
    }
  }
  for (const char* ours : {"job-name", "document-format", "raw"}) options->remove(ours);
}

// What a queue is, from one Get-Printer-Attributes.
struct Queue {
  Destination destination;
  QueueAttributes attributes;
  std::string model;
  bool takesText = false;
};

class CupsPrinter : public JobBuffer {
 public:
  CupsPrinter(Env& env, std::string queue, CupsFormat format)
      : env_(env), queue_(std::move(queue)), format_(format) {}

  uint8_t status() override {
    error_.clear();
    Conversation c;
    Queue q;
    if (!find(c, &q)) return kPrinterUnreachable;
    QueueStatus s = queueStatus(q.attributes);
    error_ = s.why;
    return s.ah;
  }

  using JobBuffer::failed;

  Status closeReport() override {
    std::string job = std::move(job_);
    job_.clear();
    error_.clear();
    Conversation c;
    Queue q;
    if (!find(c, &q)) return failed();
    bool raw = format_ == CupsFormat::ByQueue ? q.model == kRawModel || !q.takesText : format_ == CupsFormat::Raw;
    if (!raw) job = reportAsText(job);
    return send(c, q, raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT, job) ? Status{} : failed();
  }

 private:
  // The queue and its attributes; on failure, error_ says why.
  bool find(Conversation& c, Queue* q) {
    if (!c.connected()) {
      error_ = c.noAnswer();
      return false;
    }
    Destination& d = q->destination;
    d = queue_.empty() ? userDefault(env_) : parseDestination(queue_, "VEK_PRINTER");
    if (d.name.empty() && !serverDefault(c, &d.name)) return false;
    const std::string& name = d.name;
    static const char* const kWanted[] = {"printer-name", "printer-state", "printer-state-reasons",
                                          "printer-is-accepting-jobs", "printer-make-and-model",
                                          "document-format-supported"};
    ipp_t* request = requestFor(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", std::size(kWanted), nullptr,
                  kWanted);
    Ipp response = c.ask(request, "/");
    if (!response) {
      error_ = c.noAnswer();
      return false;
    }
    if (ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND) {
      error_ = "there is no printer " + quoted(name) + " on " + c.serverName() + "; " +
               (d.chosenBy.empty() ? "it is the server's own default (lpadmin -d)" : "check " + d.chosenBy);
      return false;
    }
    if (!succeeded(response)) {
      error_ = "the printer " + quoted(name) + " cannot be asked: " + cupsLastErrorString();
      return false;
    }
    ipp_t* r = response.get();
    q->attributes.name = name;
    if (ipp_attribute_t* a = ippFindAttribute(r, "printer-state", IPP_TAG_ENUM)) q->attributes.state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(r, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
      q->attributes.accepting = ippGetBoolean(a, 0) != 0;
    if (ipp_attribute_t* a = ippFindAttribute(r, "printer-state-reasons", IPP_TAG_KEYWORD)) {
      for (int i = 0; i < ippGetCount(a); ++i)
        q->attributes.reasons += (i ? "," : "") + std::string(ippGetString(a, i, nullptr));
    }
    if (ipp_attribute_t* a = ippFindAttribute(r, "printer-make-and-model", IPP_TAG_TEXT)) q->model = ippGetString(a, 0, nullptr);
    if (ipp_attribute_t* a = ippFindAttribute(r, "document-format-supported", IPP_TAG_MIMETYPE))
      q->takesText = ippContainsString(a, CUPS_FORMAT_TEXT) != 0;
    return true;
  }

  bool serverDefault(Conversation& c, std::string* name) {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    const char* wanted = "printer-name";
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, &wanted);
    Ipp response = c.ask(request, "/");
    ipp_attribute_t* a = succeeded(response) ? ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME) : nullptr;
    if (a) {
      *name = ippGetString(a, 0, nullptr);
      return true;
    }
    if (!response)
      error_ = c.noAnswer();
    else
      error_ = "no default printer is set; set VEK_PRINTER or choose one with lpoptions -d";
    return false;
  }

  // One job with the report as its one document, carrying the options the
  // user set for the queue with lpoptions; a job whose document did not
  // arrive whole is cancelled, never left to print half.
  bool send(Conversation& c, const Queue& q, const char* format, const std::string& bytes) {
    const std::string& queue = q.attributes.name;
    std::string title = cp437ToUtf8(title_.empty() ? std::string_view("VEK_MNU report") : std::string_view(title_));
    ipp_t* create = requestFor(IPP_OP_CREATE_JOB, queue);
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    JobOptions options;
    lpoptionsFor(env_, q.destination, &options);
    options.encodeInto(create);
    Ipp created = c.ask(create, "/printers/" + queue);
    ipp_attribute_t* id = succeeded(created) ? ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
    if (!id) return failed(c, created, "the printer " + quoted(queue) + " took no job");
    int jobId = ippGetInteger(id, 0);

    ipp_t* document = requestFor(IPP_OP_SEND_DOCUMENT, queue);
    ippAddInteger(document, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(document, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    ippAddBoolean(document, IPP_TAG_OPERATION, "last-document", 1);
    Ipp sent = c.ask(document, "/printers/" + queue, &bytes);
    if (succeeded(sent)) return true;
    failed(c, sent, "the report did not reach the printer " + quoted(queue));
    if (!c.timedOut()) {  // a server that stopped answering would not answer this either
      ipp_t* cancel = requestFor(IPP_OP_CANCEL_JOB, queue);
      ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
      c.ask(cancel, "/jobs/");
    }
    return false;
  }

  bool failed(const Conversation& c, const Ipp& response, const std::string& what) {
    if (!response)
      error_ = what + ": " + c.noAnswer();
    else
      error_ = what + ": " + cupsLastErrorString();
    return false;
  }

  Env& env_;
  std::string queue_;
  CupsFormat format_;
};

}  // namespace

QueueStatus queueStatus(const QueueAttributes& q) {
  std::string printer = "the printer " + quoted(q.name);
  if (q.state == IPP_PSTATE_STOPPED) return {kBusy, printer + " is stopped; start it with cupsenable " + q.name};
  if (!q.accepting) return {kBusy, printer + " refuses jobs; let it take them with cupsaccept " + q.name};
  if (hasReason(q.reasons, "media-empty") || hasReason(q.reasons, "media-needed"))
    return {kPaperOut, printer + " is out of paper"};
  if (hasReason(q.reasons, "offline")) return {kOffline, printer + " is offline; check that it is on and connected"};
  return {kPrinterReady, ""};
}

std::unique_ptr<Printer> makeCupsPrinter(Env& env, std::string queue, CupsFormat format) {
  return std::make_unique<CupsPrinter>(env, std::move(queue), format);
}

}  // namespace vek
