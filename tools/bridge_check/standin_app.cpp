// vantle-standin-app: a stand-in for the Vantle app, for a first fill
// without the app. It listens on 127.0.0.1, writes the discovery file
// %LOCALAPPDATA%\Vantle\sidecar.json with its address and a fresh token (a
// temporary file, then a rename), answers POST /v1/fills and
// POST /v1/position as the app does, and prints one line per request it
// journals or refuses. It removes its discovery file when it ends.
//
//   vantle-standin-app [--localappdata DIR] [--port N] [--fills N] [--minutes N]
//
// --fills N ends it 3 s after the N-th new fill (so that the position
// snapshot after it is answered too); otherwise it ends after N minutes
// (default 60). Exit status 0, or 2 for a command line it cannot use, 1
// when it cannot listen or write the discovery file.
//
// Answers (the app's own, docs/api/answer.schema.json): 401
// {"status":"unauthorized"} for another token; 422 {"status":"invalid_fill"}
// or {"status":"invalid_position"} for a body without what the app needs;
// 200 {"status":"reconciled"} for a fill_id it already has; 200
// {"status":"accepted"} otherwise.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "local_folder.h"
#include "loopback_server.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using vantle::bridge_check::HttpAnswer;
using vantle::bridge_check::LoopbackServer;
using vantle::bridge_check::ReceivedRequest;

const char* const kUsage =
    "usage: vantle-standin-app [--localappdata DIR] [--port N] [--fills N] [--minutes N]\n";

std::string NewToken() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[16];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

// Writes the discovery file whole: a temporary file beside it, then a
// rename over it, tried again for a while when the system refuses (Windows
// does while a reader has the file open).
bool WriteDiscoveryFile(const fs::path& file, const std::string& text) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  fs::path temporary = file;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  for (int attempt = 0; attempt < 50; ++attempt) {
    fs::rename(temporary, file, error);
    if (!error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool IsText(const Json& body, const char* member) {
  return body.contains(member) && body[member].is_string();
}
bool IsNumber(const Json& body, const char* member) {
  return body.contains(member) && body[member].is_number();
}

class StandInApp {
 public:
  explicit StandInApp(std::string token) : token_(std::move(token)) {}

  std::optional<std::string> Answer(const ReceivedRequest& request) {
    const bool fill = request.path == "/v1/fills";
    if (request.method != "POST" || (!fill && request.path != "/v1/position"))
      return HttpAnswer(404, "Not Found", R"({"error":"not a path of the app"})");
    const auto authorization = request.headers.find("authorization");
    if (authorization == request.headers.end() || authorization->second != "Bearer " + token_) {
      Print("refused " + request.path + ": not the token of sidecar.json");
      return HttpAnswer(401, "Unauthorized", R"({"status":"unauthorized"})");
    }
    const Json body = Json::parse(request.body, nullptr, false);
    return fill ? FillAnswer(body) : PositionAnswer(body);
  }

  int new_fills() const { return new_fills_; }

 private:
  std::string FillAnswer(const Json& body) {
    if (!body.is_object() || !IsText(body, "fill_id") || !IsText(body, "instrument") ||
        !IsText(body, "account") || !IsText(body, "side") || !IsNumber(body, "size") ||
        !IsNumber(body, "price") || !IsText(body, "timestamp")) {
      Print("invalid fill: the body lacks a member of the fill");
      return HttpAnswer(422, "Unprocessable Content",
                        R"({"status":"invalid_fill","detail":"a member of the fill is missing"})");
    }
    const std::string id = body["fill_id"];
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!fill_ids_.insert(id).second) {
      Print("fill " + id + " again: reconciled, not journaled twice");
      return HttpAnswer(200, "OK", R"({"status":"reconciled"})");
    }
    ++new_fills_;
    Print("fill " + id + ": " + body["side"].get<std::string>() + " " + body["size"].dump() + " " +
          body["instrument"].get<std::string>() + " @ " + body["price"].dump() + ", account " +
          body["account"].get<std::string>() + ", " + body["timestamp"].get<std::string>() +
          ": accepted");
    return HttpAnswer(200, "OK", R"({"status":"accepted"})");
  }

  std::string PositionAnswer(const Json& body) {
    if (!body.is_object() || !IsText(body, "instrument") || !IsText(body, "account") ||
        !body.contains("net_position") || !body["net_position"].is_number_integer() ||
        !IsNumber(body, "average_price") || !IsText(body, "timestamp")) {
      Print("invalid position: the body lacks a member of the snapshot");
      return HttpAnswer(
          422, "Unprocessable Content",
          R"({"status":"invalid_position","detail":"a member of the snapshot is missing"})");
    }
    Print("position " + body["instrument"].get<std::string>() + ": net " +
          body["net_position"].dump() + " @ " + body["average_price"].dump() +
          (body.contains("excursion") ? ", with its excursion" : "") + ": accepted");
    return HttpAnswer(200, "OK", R"({"status":"accepted"})");
  }

  void Print(const std::string& line) {
    const std::lock_guard<std::mutex> lock(print_mutex_);
    std::cout << line << std::endl;
  }

  const std::string token_;
  std::mutex mutex_;
  std::mutex print_mutex_;
  std::set<std::string> fill_ids_;
  std::atomic<int> new_fills_{0};
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> folder;
  int port = 0;
  int fills = 0;
  int minutes = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--localappdata" && i + 1 < argc) {
      folder = vantle::bridge_check::FolderArgument(argv[++i]);
    } else if (argument == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (argument == "--fills" && i + 1 < argc) {
      fills = std::atoi(argv[++i]);
    } else if (argument == "--minutes" && i + 1 < argc) {
      minutes = std::atoi(argv[++i]);
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (!folder) folder = vantle::bridge_check::EnvironmentFolder();
  if (!folder || port < 0 || port > 65535 || fills < 0 || minutes <= 0) {
    std::cerr << (folder ? kUsage : "vantle-standin-app: LOCALAPPDATA is not set\n");
    return 2;
  }

  const std::string token = NewToken();
  StandInApp app(token);
  StandInApp* const serving = &app;
  LoopbackServer server;
  if (!server.Start([serving](const ReceivedRequest& request,
                              const std::atomic<bool>&) { return serving->Answer(request); },
                    port)) {
    std::cerr << "vantle-standin-app: cannot listen on 127.0.0.1" << (port ? " at that port" : "")
              << "\n";
    return 1;
  }
  const std::string base_url = "http://127.0.0.1:" + std::to_string(server.port());
  const fs::path file = *folder / "Vantle" / "sidecar.json";
  if (!WriteDiscoveryFile(file, Json{{"base_url", base_url}, {"token", token}}.dump())) {
    std::cerr << "vantle-standin-app: cannot write " << file.string() << "\n";
    return 1;
  }
  std::cout << "vantle-standin-app: listening on " << base_url << "; wrote " << file.string()
            << std::endl;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
  std::optional<std::chrono::steady_clock::time_point> done_at;
  while (std::chrono::steady_clock::now() < deadline &&
         (!done_at || std::chrono::steady_clock::now() < *done_at)) {
    if (fills > 0 && !done_at && app.new_fills() >= fills)
      done_at = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  server.Stop();
  std::error_code error;
  fs::remove(file, error);
  std::cout << "vantle-standin-app: " << app.new_fills() << " fills journaled" << std::endl;
  return 0;
}
