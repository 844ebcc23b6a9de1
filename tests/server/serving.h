// The qirnsrv program itself serving a data folder on a free 8008 port, for cases that stop it
// and start it again on the same folder.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "tests/server/loopback_server.h"
#include "tests/server/program.h"

namespace qirn {

// The program serving the data folder until it is closed in order (SIGTERM).
class ServedFolder {
 public:
  explicit ServedFolder(const std::string& data) : port_(FreePort()) {
    program_ = std::make_unique<Program>(ProgramFolder() + "/qirnsrv", data,
                                         "0," + std::to_string(port_) + ",0,0");
    started = program_->pid > 0 && program_->WaitFor(" 8008=" + std::to_string(port_) + " ", 1);
  }
  ~ServedFolder() { Close(); }
  // A form posted to `path`; "<no reply>" when none came.
  std::string Post(const std::string& path, const Form& form, bool utf8 = false) {
    httplib::Client c("127.0.0.1", port_);
    WaitPatiently(c);
    auto r = c.Post(path, FormBody(form, utf8), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  }
  // Ends the program as its operator would; true when it ended well.
  bool Close() {
    if (!program_ || program_->ended) return true;
    ::kill(program_->pid, SIGTERM);
    const int status = program_->Wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  bool started = false;

 private:
  int port_;
  std::unique_ptr<Program> program_;
};

}  // namespace qirn
