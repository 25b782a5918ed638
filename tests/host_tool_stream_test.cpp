// torvane-host over pipes, as a program that drives it line by line does:
// each answer arrives before the next operand is written, lines of any
// length are answered whole, and arguments that are not UTF-8 are refused.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class Host {
public:
  explicit Host(std::vector<std::string> arguments = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      std::vector<char *> argv{const_cast<char *>(TORVANE_HOST_PATH)};
      for (std::string &argument : arguments)
        argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(TORVANE_HOST_PATH, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Host() {
    CloseInput();
    if (output_ >= 0)
      close(output_);
    if (pid_ > 0)
      Wait();
  }

  void Write(const std::string &text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t wrote = write(input_, text.data() + done, text.size() - done);
      if (wrote <= 0)
        return;
      done += static_cast<std::size_t>(wrote);
    }
  }
  void CloseInput() {
    if (input_ >= 0)
      close(input_);
    input_ = -1;
  }
  // One line of output, waiting for each part of it at most a minute, which
  // a tool that holds its answers back never ends and a busy machine does.
  std::string ReadLine() {
    std::size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
      char buffer[4096];
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 60000) != 1)
        return pending_;
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0)
        return pending_;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    std::string line = pending_.substr(0, end + 1);
    pending_.erase(0, end + 1);
    return line;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

TEST(HostTool, AnswersEachLineBeforeTheNextArrives) {
  Host host;
  host.Write("T5\n");
  EXPECT_EQ(host.ReadLine(), "T5\t3\t5:5\t6:5\t18:5\n");
  host.Write("X10\r\n");
  EXPECT_EQ(host.ReadLine(), "X10\t0\n");
  host.Write("C0\nST0012\n");
  EXPECT_EQ(host.ReadLine(), "C0\t3\t7:0\t8:0\t19:0\n");
  EXPECT_EQ(host.ReadLine(), "ST0012\t3\t9:0012\t10:0012\t90:0012\n");
  host.CloseInput();
  EXPECT_EQ(host.Wait(), 0);
}

TEST(HostTool, AnswersALineLongerThanItsReadsWhole) {
  Host host;
  const std::string digits(300000, '7');
  host.Write("T" + digits.substr(0, 1000));
  host.Write(digits.substr(1000) + "\nC");
  EXPECT_EQ(host.ReadLine(), "T" + digits + "\t0\n");
  host.Write("12\n");
  EXPECT_EQ(host.ReadLine(), "C12\t3\t7:12\t8:12\t19:12\n");
  host.CloseInput();
  EXPECT_EQ(host.Wait(), 0);
}

TEST(HostTool, RefusesAnArgumentThatIsNotUtf8AndGoesOn) {
  Host host({"T\xff", "T5"});
  EXPECT_EQ(host.ReadLine(), "T5\t3\t5:5\t6:5\t18:5\n");
  EXPECT_EQ(host.Wait(), 1);
}

} // namespace
