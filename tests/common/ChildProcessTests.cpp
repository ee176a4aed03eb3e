// The one way processes are started: what each choice of streams and the
// environment give the child, its exit status and a failed start. The
// children are shell commands, so these run on POSIX systems only; the
// command-line tests run the program itself through the same code on both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/TestFiles.h"

using namespace tesspack::common;

#ifndef _WIN32
namespace {

const char* const Shell = "/bin/sh";

std::string ReadAll(TChildProcess& Child) {
  std::string Text;
  char Buffer[256];
  while (const size_t Count = Child.ReadOutput(Buffer, sizeof Buffer))
    Text.append(Buffer, Count);
  return Text;
}

} // namespace
#endif

// Standard output and error into one new file, replacing what it held.
TEST(ChildProcess, OutputAndErrorIntoAFileReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "the child is a POSIX shell command";
#else
  TTempFolder Temp;
  const std::string Log = Temp / "log.txt";
  WriteFile(Log, std::string(100, 'x'));
  TChildOptions Options;
  Options.Output = TChildStream::NewFile;
  Options.OutputFile = Log;
  Options.Error = TChildStream::AsOutput;
  TChildProcess Child(Shell, {"-c", "echo out; echo err >&2; exit 3"}, Options);
  EXPECT_EQ(Child.Wait(), 3);
  EXPECT_EQ(ReadFile(Log), "out\nerr\n");
#endif
}

// Variables set for the child: a new one, one that replaces ours; the rest
// of our environment is the child's too.
TEST(ChildProcess, EnvironmentSetOnTopOfOurs) {
#ifdef _WIN32
  GTEST_SKIP() << "the child is a POSIX shell command";
#else
  ASSERT_EQ(setenv("TESSPACK_CHILD_KEPT", "kept", 1), 0);
  ASSERT_EQ(setenv("TESSPACK_CHILD_REPLACED", "ours", 1), 0);
  TChildOptions Options;
  Options.Environment = {{"TESSPACK_CHILD_NEW", "new value"},
                         {"TESSPACK_CHILD_REPLACED", "theirs"}};
  TChildProcess Child(Shell,
                      {"-c",
                       "printf '%s|%s|%s|' \"$TESSPACK_CHILD_NEW\" \"$TESSPACK_CHILD_REPLACED\" "
                       "\"$TESSPACK_CHILD_KEPT\"; env | grep -c '^TESSPACK_CHILD_REPLACED='"},
                      Options);
  EXPECT_EQ(ReadAll(Child), "new value|theirs|kept|1\n");
  EXPECT_EQ(Child.Wait(), 0);
  EXPECT_STREQ(std::getenv("TESSPACK_CHILD_REPLACED"), "ours") << "ours stays as it was";
  unsetenv("TESSPACK_CHILD_KEPT");
  unsetenv("TESSPACK_CHILD_REPLACED");
#endif
}

// Input through a pipe, read back; a killed child's status names the
// signal; a program that is not there raises with the program's name.
TEST(ChildProcess, InputKillAndFailedStart) {
#ifdef _WIN32
  GTEST_SKIP() << "the child is a POSIX shell command";
#else
  TChildOptions Options;
  Options.Input = TChildStream::Pipe;
  {
    TChildProcess Child(Shell, {"-c", "read Line; echo \"got $Line\""}, Options);
    EXPECT_TRUE(Child.WriteInput("this\n"));
    EXPECT_EQ(ReadAll(Child), "got this\n");
    EXPECT_EQ(Child.Wait(), 0);
    EXPECT_FALSE(Child.WriteInput("late\n")) << "the input ends with the child";
  }
  {
    TChildProcess Child(Shell, {"-c", "read Line"}, Options);
    Child.Kill();
    EXPECT_EQ(Child.Wait(), 128 + 9);
  }
  TTempFolder Temp;
  const std::string Missing = Temp / "missing-program";
  EXPECT_EQ(ErrorOf([&] {
              TChildProcess Child(Missing, {});
            }).rfind("Cannot start \"" + Missing + "\": ", 0),
            0u);
#endif
}
