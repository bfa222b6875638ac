// vantle-harmful-app: an app of the tests' own that answers the study's
// requests as a sound app does but for the one mistake that --fault names,
// each a mistake that loses or doubles fills in real use, so that a test
// can show that the app check fails it and names the mistake. It listens on
// 127.0.0.1, writes LOCALAPPDATA/Vantle/sidecar.json (whole, by rename) and
// keeps the fills it takes in LOCALAPPDATA/Vantle/harmful-journal.jsonl,
// read back when it starts. It runs until SIGTERM or SIGINT.
//
//   vantle-harmful-app --fault NAME
//
// The faults:
//   sound            none
//   slow             none, but each answer comes 0.3 to 1.5 s after the
//                    fill is journaled
//   problem_details  errors in the problem-details shape of HTTP APIs
//   empty            every answer a 204 without a body
//   no_reconcile     a fill it already has is accepted again, as new
//   order_number     a repeat recognised by the order of a composed
//                    fill_id, so a second partial fill is reconciled
//   contents         a repeat recognised by fill_id or by the other members
//   last_fill_id     a repeat recognised only when it is the last fill taken
//   store_late       accepted at once, journaled 30 s later
//   fresh_journal    the journal emptied at every start
//   two_decimals     a price with more than 2 decimals refused as invalid
//   positive_price   a price at or below 0 refused as invalid
//   any_bearer       any "Bearer ..." accepted
//   token_mismatch   sidecar.json holds another token than the one accepted
//   utf16_discovery  sidecar.json written in UTF-16 with a byte-order mark
#include <httplib.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "harmful-app-token";
constexpr const char* kFaults[] = {
    "sound",        "slow",           "problem_details", "empty",           "no_reconcile",
    "order_number", "contents",       "last_fill_id",    "store_late",      "fresh_journal",
    "two_decimals", "positive_price", "any_bearer",      "utf16_discovery", "token_mismatch"};

// All but the index of a composed fill_id ("SC:<account>:<order>:<index>");
// another fill_id as it is.
std::string OrderKey(const std::string& fill_id) {
  const size_t last = fill_id.rfind(':');
  return fill_id.starts_with("SC:") && last != std::string::npos ? fill_id.substr(0, last)
                                                                 : fill_id;
}

json WithoutFillId(json body) {
  body.erase("fill_id");
  return body;
}

// The decimals of the price as the body writes it.
int PriceDecimals(const std::string& raw) {
  const size_t member = raw.find("\"price\":");
  if (member == std::string::npos) return 0;
  size_t end = member + 8;
  while (end < raw.size() && std::string("+-0123456789.eE").find(raw[end]) != std::string::npos)
    ++end;
  const std::string number = raw.substr(member + 8, end - member - 8);
  const size_t point = number.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

class HarmfulApp {
 public:
  HarmfulApp(std::string fault, fs::path folder) : fault_(std::move(fault)), folder_(folder) {
    fs::create_directories(folder_);
    journal_path_ = folder_ / "harmful-journal.jsonl";
    if (fault_ == "fresh_journal") fs::remove(journal_path_);
    std::ifstream in(journal_path_);
    for (std::string line; std::getline(in, line);) {
      const json body = json::parse(line, nullptr, false);
      if (body.is_object()) Remember(body);
    }
    server_.Post(R"(/v1/(fills|position))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   Serve(request, response);
                 });
  }

  int Run() {
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    WriteDiscovery(port);
    server_.listen_after_bind();
    return 0;
  }
  void Stop() { server_.stop(); }

 private:
  void WriteDiscovery(int port) const {
    const std::string text =
        json{{"base_url", "http://127.0.0.1:" + std::to_string(port)},
             {"token", fault_ == "token_mismatch" ? "not-the-token-it-accepts" : kToken}}
            .dump();
    std::string bytes = text;
    if (fault_ == "utf16_discovery") {
      bytes = "\xFF\xFE";
      for (const char c : text) bytes += std::string{c, '\0'};
    }
    const fs::path temporary = folder_ / "sidecar.json.tmp";
    std::ofstream(temporary, std::ios::binary) << bytes;
    fs::rename(temporary, folder_ / "sidecar.json");
  }

  void Remember(const json& body) {
    const std::string fill_id = body.value("fill_id", "");
    fill_ids_.insert(fill_id);
    orders_.insert(OrderKey(fill_id));
    contents_.push_back(WithoutFillId(body));
    last_fill_id_ = fill_id;
  }

  bool Known(const json& body) const {
    const std::string fill_id = body.value("fill_id", "");
    if (fault_ == "no_reconcile") return false;
    if (fault_ == "order_number") return orders_.contains(OrderKey(fill_id));
    if (fault_ == "last_fill_id") return fill_id == last_fill_id_;
    if (fault_ == "contents") {
      for (const json& known : contents_) {
        if (known == WithoutFillId(body)) return true;
      }
    }
    return fill_ids_.contains(fill_id);
  }

  void Journal(const json& body) {
    if (fault_ == "store_late") {
      std::thread([this, body] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::lock_guard<std::mutex> lock(mutex_);
        std::ofstream(journal_path_, std::ios::app) << body.dump() << "\n";
      }).detach();
      return;
    }
    std::ofstream(journal_path_, std::ios::app) << body.dump() << "\n";
  }

  void Serve(const httplib::Request& request, httplib::Response& response) {
    if (fault_ == "empty") {
      response.status = 204;
      return;
    }
    const std::string authorization = request.get_header_value("Authorization");
    const bool authorized = fault_ == "any_bearer"
                                ? authorization.starts_with("Bearer ")
                                : authorization == std::string("Bearer ") + kToken;
    if (!authorized) {
      Answer(response, 401, {{"error", "unauthorized"}}, "bearer token not accepted");
      return;
    }
    if (request.path == "/v1/position") {
      Answer(response, 200, {{"status", "accepted"}}, "");
      return;
    }
    const json body = json::parse(request.body, nullptr, false);
    std::string refusal;
    if (!body.is_object() || !body.contains("price") || !body["price"].is_number()) {
      refusal = "only finite prices are accepted";
    } else if (fault_ == "two_decimals" && PriceDecimals(request.body) > 2) {
      refusal = "a price has at most two decimals here";
    } else if (fault_ == "positive_price" && body["price"].get<double>() <= 0) {
      refusal = "a price above zero is needed";
    }
    if (!refusal.empty()) {
      Answer(response, 422, {{"status", "invalid_fill"}, {"detail", "price must be a number"}},
             refusal);
      return;
    }
    bool known = false;
    int64_t number = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      known = Known(body);
      if (!known) {
        Journal(body);
        Remember(body);
      }
      number = ++answers_;
    }
    if (fault_ == "slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(300 + (number * 379) % 1200));
    }
    Answer(response, 200, {{"status", known ? "reconciled" : "accepted"}}, "");
  }

  // An answer of the app's own shape; for an error with the problem-details
  // fault, {"type","title","status","detail"} with the HTTP status in
  // "status" and the detail in words of its own.
  void Answer(httplib::Response& response, int status, const json& answer,
              const std::string& problem_detail) const {
    response.status = status;
    if (fault_ == "problem_details" && status != 200) {
      const nlohmann::ordered_json problem = {{"type", "about:blank"},
                                              {"title", status == 401 ? "Unauthorized"
                                                                      : "Unprocessable Content"},
                                              {"status", status},
                                              {"detail", problem_detail}};
      response.set_content(problem.dump(), "application/problem+json");
      return;
    }
    response.set_content(answer.dump(), "application/json");
  }

  const std::string fault_;
  const fs::path folder_;
  fs::path journal_path_;
  httplib::Server server_;
  std::mutex mutex_;
  std::set<std::string> fill_ids_;
  std::set<std::string> orders_;
  std::vector<json> contents_;
  std::string last_fill_id_;
  int64_t answers_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string fault;
  if (argc == 3 && std::string(argv[1]) == "--fault") fault = argv[2];
  bool known = false;
  for (const char* name : kFaults) known = known || fault == name;
  const char* local_app_data = std::getenv("LOCALAPPDATA");
  if (!known || local_app_data == nullptr) {
    std::cerr << "usage: LOCALAPPDATA=DIR vantle-harmful-app --fault NAME\n";
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  HarmfulApp app(fault, fs::path(local_app_data) / "Vantle");
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    app.Stop();
  });
  const int code = app.Run();
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return code;
}
