/*
 * Runs a single-threaded poll loop over one control socket, the channels of workers that have not
 * yet answered, and the listeners of linked workers. A channel received on the control socket is
 * sent the grant and waits in one list; once its worker's descriptors arrive, it is replaced by a
 * link in the other. Poll results are matched to both lists by position, so the order of steps
 * within a round matters.
 */
#include "sandbox/broker/broker_service.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "sandbox/broker/notification.h"

namespace svg::broker {
namespace {

constexpr short kEnded = POLLHUP | POLLERR | POLLNVAL;

UniqueFd ReceiveChannel(int control, bool* closed) {
  char byte = 0;
  iovec io{&byte, 1};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof(space);
  // Zero bytes means the peer has closed. An interrupted or empty read leaves closed false, so the
  // caller tries again in a later round.
  const ssize_t got = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
  *closed = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (got != 1 || header == nullptr || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int))) {
    return UniqueFd();
  }
  int fd;
  std::memcpy(&fd, CMSG_DATA(header), sizeof(fd));
  return UniqueFd(fd);
}

void EndWorker(const WorkerLink& link) {
  ::syscall(SYS_pidfd_send_signal, link.pidfd.Get(), SIGKILL, nullptr, 0);
}

class Service {
 public:
  Service(int control, const Judgement& judgement, const Grant& grant)
      : control_(control), judgement_(judgement), grant_(grant) {}

  int Run() {
    for (;;) {
      // Rebuilt each round because serving changes both lists. The layout is control socket,
      // channels, links: with two channels, the first link is at index 3.
      std::vector<pollfd> waits = Waits();
      if (::poll(waits.data(), waits.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      // Links first: a new channel appends to the lists the indices name.
      ServeLinks(waits);
      AcceptHandOvers(waits);
      if (!AcceptChannel(waits[0])) return 0;
    }
  }

 private:
  std::vector<pollfd> Waits() const {
    std::vector<pollfd> waits;
    waits.push_back({control_, POLLIN, 0});
    for (const UniqueFd& channel : channels_) waits.push_back({channel.Get(), POLLIN, 0});
    for (const auto& link : links_) waits.push_back({link->listener.Get(), POLLIN, 0});
    return waits;
  }

  bool AcceptChannel(const pollfd& wait) {
    // Input is read before a hang-up counts, so a channel still queued when the add-on closes its
    // end is taken first.
    if ((wait.revents & POLLIN) == 0) return (wait.revents & kEnded) == 0;
    bool closed = false;
    UniqueFd channel = ReceiveChannel(control_, &closed);
    if (closed) return false;
    // Waiting channels count towards the limit too, since each may become a link. Returning true
    // drops this channel but keeps the broker serving.
    if (!channel.Valid() || channels_.size() + links_.size() >= kMaxWorkers) return true;
    const int on = 1;
    // SO_PASSCRED must be on before the grant goes out: the worker may answer at once, and
    // ReceiveDescriptors fails without the sender's credentials.
    if (::setsockopt(channel.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        !SendGrant(channel.Get(), grant_)) {
      return true;
    }
    channels_.push_back(std::move(channel));
    return true;
  }

  void AcceptHandOvers(const std::vector<pollfd>& waits) {
    std::vector<UniqueFd> waiting;
    for (size_t i = 0; i < channels_.size(); ++i) {
      const short events = waits[1 + i].revents;
      // A channel gets one chance: whatever event it shows, it leaves the list, and a failed
      // hand-over yields no link. Only silent channels are carried over.
      if (events == 0) {
        waiting.push_back(std::move(channels_[i]));
        continue;
      }
      auto link = std::make_unique<WorkerLink>(judgement_.bounds);
      WorkerDescriptors descriptors;
      if ((events & POLLIN) != 0 &&
          ReceiveDescriptors(channels_[i].Get(), &descriptors, &link->pid)) {
        link->listener = std::move(descriptors.listener);
        link->memory = std::move(descriptors.memory);
        link->pidfd = std::move(descriptors.pidfd);
        link->answer_looks = grant_.answers_looks;
        links_.push_back(std::move(link));
      }
    }
    channels_ = std::move(waiting);
  }

  void ServeLinks(const std::vector<pollfd>& waits) {
    // Valid only while channels_ is as it was when Waits ran, hence before AcceptHandOvers shrinks
    // it.
    const size_t first = 1 + channels_.size();
    std::vector<std::unique_ptr<WorkerLink>> kept;
    for (size_t i = 0; i < links_.size(); ++i) {
      const short events = waits[first + i].revents;
      // A hang-up alone drops the link. If a notification is readable as well, its outcome
      // decides, and the hang-up is seen again next round.
      bool keep = (events & kEnded) == 0;
      if ((events & POLLIN) != 0) {
        switch (ServeNotification(judgement_, links_[i].get())) {
          case Outcome::kServed:
            keep = true;
            break;
          case Outcome::kEndWorker:
            EndWorker(*links_[i]);
            keep = false;
            break;
          case Outcome::kGone:
            keep = false;
            break;
        }
      }
      if (keep) kept.push_back(std::move(links_[i]));
    }
    links_ = std::move(kept);
  }

  const int control_;
  const Judgement& judgement_;
  const Grant& grant_;
  std::vector<UniqueFd> channels_;
  std::vector<std::unique_ptr<WorkerLink>> links_;
};

}  // namespace

int ServeWorkers(int control, const Allowlist& allowlist, const Allowlist& libraries,
                 const Grant& grant, const FloodBounds& bounds) {
  // The service holds references to this local and to the grant, so both must outlive Run, which
  // blocks until serving ends.
  const Judgement judgement{allowlist, libraries, bounds};
  return Service(control, judgement, grant).Run();
}

}  // namespace svg::broker
