/*
 * Drives one libcurl transfer on the calling thread through a multi handle and libcurl's socket
 * interface. libcurl reports through OnSocket and OnTimer which sockets it wants watched and when
 * its timer is due. Run feeds socket actions back until nothing is running, then takes the
 * transfer's result from the multi handle's messages. RunCurlTransfer builds a fresh TSocketLoop
 * for each call, so no socket or timer state carries over between transfers.
 */
#include "remote/curl_transfer_loop.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace arkwell::remote {
namespace {

using TClock = std::chrono::steady_clock;

struct TCurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The sockets libcurl wants watched and its one timer.
class TSocketLoop {
 public:
  TSocketLoop() : Multi(curl_multi_init()) {
    if (!Multi) return;
    curl_multi_setopt(Multi.get(), CURLMOPT_SOCKETFUNCTION, &TSocketLoop::OnSocket);
    curl_multi_setopt(Multi.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(Multi.get(), CURLMOPT_TIMERFUNCTION, &TSocketLoop::OnTimer);
    curl_multi_setopt(Multi.get(), CURLMOPT_TIMERDATA, this);
  }

  // Gives CURLE_OUT_OF_MEMORY when the multi handle is missing or the easy handle cannot be added.
  // A failed socket action ends the loop with CURLE_RECV_ERROR, unless libcurl's done message for
  // this handle supplies its own result.
  CURLcode Run(CURL* easy, const std::int64_t& progress) {
    if (!Multi || curl_multi_add_handle(Multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    int running = 1;
    // The first timeout action lets libcurl start the transfer and register its sockets and timer
    // through the callbacks.
    bool failed = !Act(CURL_SOCKET_TIMEOUT, 0, running);
    bool moved = false;
    while (!failed && running > 0) {
      const std::int64_t before = progress;
      const curl_socket_t writer = Writer();
      if (moved && writer != CURL_SOCKET_BAD) {
        // The last block went out: the next one most likely goes too.
        failed = !Act(writer, CURL_CSELECT_OUT, running);
      } else {
        failed = !WaitAndAct(running);
      }
      // The write fast path never polls, so the timer is checked here too. Without this check,
      // libcurl's timeouts would not be served while data keeps moving.
      if (!failed && running > 0 && TimerDue()) failed = !Act(CURL_SOCKET_TIMEOUT, 0, running);
      // When the read callback advanced the counter during this step, the next turn hands the
      // writable socket straight back without waiting.
      moved = progress != before;
    }
    CURLcode code = failed ? CURLE_RECV_ERROR : CURLE_OK;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(Multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
    }
    curl_multi_remove_handle(Multi.get(), easy);
    return code;
  }

 private:
  // Keeps the map from sockets to CURL_POLL_* flags current. A removal erases the socket; any
  // other call replaces its flags.
  static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& wanted = static_cast<TSocketLoop*>(self)->Wanted;
    if (what == CURL_POLL_REMOVE)
      wanted.erase(socket);
    else
      wanted[socket] = what;
    return 0;
  }

  static int OnTimer(CURLM*, long timeoutMs, void* self) {
    auto* loop = static_cast<TSocketLoop*>(self);
    // A negative timeout removes the timer. Zero makes it due at once.
    loop->TimerSet = timeoutMs >= 0;
    if (loop->TimerSet) loop->Deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
  }

  bool Act(curl_socket_t socket, int events, int& running) {
    return curl_multi_socket_action(Multi.get(), socket, events, &running) == CURLM_OK;
  }

  // Returns the first socket in map order that wants to write, or CURL_SOCKET_BAD when none does.
  curl_socket_t Writer() const {
    for (const auto& [socket, what] : Wanted)
      if (what & CURL_POLL_OUT) return socket;
    return CURL_SOCKET_BAD;
  }

  bool TimerDue() const { return TimerSet && TClock::now() >= Deadline; }

  bool WaitAndAct(int& running) {
    std::vector<pollfd> fds;
    for (const auto& [socket, what] : Wanted) {
      short events = 0;
      if (what & CURL_POLL_IN) events |= POLLIN;
      if (what & CURL_POLL_OUT) events |= POLLOUT;
      fds.push_back(pollfd{socket, events, 0});
    }
    // Waits at most one second, and no longer than the timer allows. A deadline 5 ms in the past
    // gives left -5, clamped to 0.
    int timeout = 1000;
    if (TimerSet) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    // An interrupted poll counts as success and the outer loop tries again. Any other poll error
    // ends the transfer.
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return TimerSet ? Act(CURL_SOCKET_TIMEOUT, 0, running) : true;
    for (const pollfd& fd : fds) {
      if (fd.revents == 0) continue;
      int events = 0;
      if (fd.revents & POLLIN) events |= CURL_CSELECT_IN;
      if (fd.revents & POLLOUT) events |= CURL_CSELECT_OUT;
      // Error and hang-up conditions are passed on as CURL_CSELECT_ERR, so libcurl notices a
      // broken connection.
      if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) events |= CURL_CSELECT_ERR;
      if (!Act(fd.fd, events, running)) return false;
    }
    return true;
  }

  std::unique_ptr<CURLM, TCurlMultiDeleter> Multi;
  std::map<curl_socket_t, int> Wanted;
  bool TimerSet = false;
  TClock::time_point Deadline;
};

}  // namespace

CURLcode RunCurlTransfer(CURL* easy, const std::int64_t& progress) { return TSocketLoop().Run(easy, progress); }

}  // namespace arkwell::remote
