// The host's option parsing: what is accepted, and one clear line for
// everything that is not.
#include "host/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

host::ParseResult Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "Qvx1");
  return host::ParseHostOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(HostOptions, AcceptedForms) {
  host::ParseResult r = Parse({"--headless", "--screenshot", "a.png", "--windows=out", "--speed", "5000", "--scale=3",
                               "--stop-after", "0", "--keep-open", "--fullscreen", "--record", "rec"});
  ASSERT_EQ(r.outcome, host::ParseOutcome::Run) << r.error;
  EXPECT_TRUE(r.options.headless);
  EXPECT_EQ(r.options.screenshot, "a.png");
  EXPECT_EQ(r.options.windowsDir, "out");
  EXPECT_TRUE(r.options.speedGiven);
  EXPECT_EQ(r.options.speed, 5000u);
  EXPECT_EQ(r.options.scale, 3);
  EXPECT_TRUE(r.options.stopAfterGiven);
  EXPECT_EQ(r.options.stopAfter, 0u);
  EXPECT_TRUE(r.options.keepOpen);
  EXPECT_TRUE(r.options.fullscreen);
  EXPECT_EQ(r.options.recordDir, "rec");
  EXPECT_TRUE(r.options.programArguments.empty());

  r = Parse({"--speed=max", "--headless", "--no-headless", "--keep-open", "--no-keep-open"});
  ASSERT_EQ(r.outcome, host::ParseOutcome::Run) << r.error;
  EXPECT_EQ(r.options.speed, host::kSpeedMax);
  EXPECT_TRUE(r.options.speedGiven);
  EXPECT_FALSE(r.options.headless);  // the last one wins
  EXPECT_FALSE(r.options.keepOpen);
  EXPECT_FALSE(r.options.stopAfterGiven);
}

TEST(HostOptions, WhatIsLeftGoesToTheProgramInOrder) {
  host::ParseResult r = Parse({"alpha", "--headless", "-", "beta", "--", "--speed", "x", "-q"});
  ASSERT_EQ(r.outcome, host::ParseOutcome::Run) << r.error;
  EXPECT_TRUE(r.options.headless);
  EXPECT_EQ(r.options.programArguments, (std::vector<std::string>{"alpha", "-", "beta", "--speed", "x", "-q"}));
  EXPECT_EQ(host::JoinCommandLine(r.options.programArguments), "alpha - beta --speed x -q");
  EXPECT_EQ(host::JoinCommandLine({}), "");
}

TEST(HostOptions, HelpAndVersionWinOverRunning) {
  EXPECT_EQ(Parse({"--headless", "--help"}).outcome, host::ParseOutcome::Help);
  EXPECT_EQ(Parse({"--version", "--speed", "10"}).outcome, host::ParseOutcome::Version);
  EXPECT_EQ(Parse({"--version", "--help"}).outcome, host::ParseOutcome::Help);
  // A bad option is still an error, even next to --help.
  EXPECT_EQ(Parse({"--help", "--bogus"}).outcome, host::ParseOutcome::Error);
  std::string usage = host::HostUsage("Qvx1");
  for (const char* option : {"--headless", "--screenshot", "--windows", "--speed", "--scale", "--stop-after",
                             "--keep-open", "--fullscreen", "--record", "--help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(HostOptions, EveryMistakeIsOneLineNamingTheOption) {
  struct Case {
    std::vector<const char*> arguments;
    const char* named;  // must appear in the message
  };
  const Case cases[] = {
      {{"--bogus"}, "'--bogus'"},
      {{"--no-bogus"}, "'--no-bogus'"},
      {{"-h"}, "'-h'"},
      {{"--headless=yes"}, "'--headless'"},
      {{"--no-headless=1"}, "'--no-headless'"},
      {{"--help=now"}, "'--help'"},
      {{"--no-speed"}, "'--no-speed'"},
      {{"--no-help"}, "'--no-help'"},
      {{"--speed"}, "'--speed'"},
      {{"--speed", "fast"}, "'fast'"},
      {{"--speed", "0"}, "'--speed'"},
      {{"--speed", "-5"}, "'--speed'"},
      {{"--speed=10x"}, "'10x'"},
      {{"--speed", "1000000001"}, "'--speed'"},
      {{"--speed", "99999999999999999999999"}, "'--speed'"},
      {{"--speed="}, "'--speed'"},
      {{"--scale", "0"}, "'--scale'"},
      {{"--scale", "17"}, "'--scale'"},
      {{"--scale", "2.5"}, "'2.5'"},
      {{"--scale", " 2"}, "'--scale'"},
      {{"--stop-after", "-1"}, "'--stop-after'"},
      {{"--stop-after", "ten"}, "'--stop-after'"},
      {{"--stop-after"}, "'--stop-after'"},
      {{"--screenshot"}, "'--screenshot'"},
      {{"--screenshot="}, "'--screenshot'"},
      {{"--windows="}, "'--windows'"},
      {{"--record", ""}, "'--record'"},
      {{"--Headless"}, "'--Headless'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string(argument) + " ";
    SCOPED_TRACE(shown);
    host::ParseResult r = Parse(c.arguments);
    ASSERT_EQ(r.outcome, host::ParseOutcome::Error);
    EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

}  // namespace
