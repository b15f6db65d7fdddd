// The command line of ora2orb2-cli: what it accepts, what it refuses (in one
// line, with the usage exit code, before any port is touched), and the help
// texts that the man page is made from.
#include <gtest/gtest.h>

#include <sstream>

#include "CliArgs.h"
#include "CliCommands.h"

namespace {

using namespace cli;

ParseResult Parse(std::vector<std::string> args) { return ParseArguments(args); }

TEST(CliArgs, ReadsCommandsTheirArgumentsAndTheCommonOptions) {
    ParseResult r = Parse({"monitor", "--port", "3", "--baud=38400", "--count", "100", "--decimal", ",", "-q",
                           "--lang", "en", "--data-dir", "/srv/kov", "--temperature-interval", "30"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Opts.Cmd, Command::Monitor);
    EXPECT_EQ(r.Opts.Port, 3);
    EXPECT_EQ(r.Opts.Baud, 38400);
    EXPECT_EQ(r.Opts.Count, 100);
    EXPECT_EQ(r.Opts.Decimal, ',');
    EXPECT_TRUE(r.Opts.Quiet);
    EXPECT_EQ(r.Opts.Language, 1);
    EXPECT_EQ(r.Opts.DataDir, "/srv/kov");
    EXPECT_TRUE(r.Opts.Temperature);
    EXPECT_DOUBLE_EQ(r.Opts.TemperatureIntervalS, 30);

    // Common options may come before the command; a negative value is a value.
    r = Parse({"--device", "/dev/ttyUSB0", "set", "701", "-250"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Opts.Cmd, Command::Set);
    EXPECT_EQ(r.Opts.Device, "/dev/ttyUSB0");
    EXPECT_EQ(r.Opts.Code, "701");
    EXPECT_EQ(r.Opts.Value, "-250");

    r = Parse({"upload", "a.kov", "--on-error=retry:3"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Opts.File, "a.kov");
    EXPECT_EQ(r.Opts.OnError.What, ErrorPolicy::Kind::Retry);
    EXPECT_EQ(r.Opts.OnError.Retries, 3);
    r = Parse({"upload", "--on-error", "ignore", "--", "-odd name.kov"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Opts.OnError.What, ErrorPolicy::Kind::Ignore);
    EXPECT_EQ(r.Opts.File, "-odd name.kov");

    r = Parse({"record"});
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.Opts.File.empty());

    r = Parse({"record", "--mqtt", "mqtts://[::1]:8884", "--topic", "plant/hall1/", "--mqtt-user", "kov",
               "--mqtt-password-file", "/etc/kov.pw", "--mqtt-qos", "1", "--mqtt-queue", "50"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_TRUE(r.Opts.Publish);
    EXPECT_EQ(r.Opts.Mqtt.Address(), "mqtts://[::1]:8884");
    EXPECT_EQ(r.Opts.Mqtt.Prefix, "plant/hall1");
    EXPECT_EQ(r.Opts.Mqtt.User, "kov");
    EXPECT_EQ(r.Opts.MqttPasswordFile, "/etc/kov.pw");
    EXPECT_EQ(r.Opts.Mqtt.Qos, 1);
    EXPECT_EQ(r.Opts.Mqtt.QueueLimit, 50u);
    r = Parse({"monitor", "--mqtt", "mqtt://broker", "--mqtt-tls-ca", "ca.crt"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Opts.Mqtt.Address(), "mqtts://broker:8883");

    r = Parse({"store", "--help"});
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Opts.Cmd, Command::Help);
    EXPECT_EQ(r.Opts.HelpFor, Command::Store);
}

TEST(CliArgs, RefusesWhatItCannotUseWithOneLineSayingWhy) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"info", "--port", "0"},
        {"info", "--port", "256"},
        {"info", "--port", "3x"},
        {"info", "--baud", "14400"},
        {"info", "--lang", "fr"},
        {"info", "--timeout", "nan"},
        {"info", "--port", "2", "--device", "/dev/ttyS0"},
        {"info", "--port"},
        {"info", "--quiet=yes"},
        {"info", "--count", "3"},
        {"--count", "3", "info"},
        {"monitor", "--count", "0"},
        {"monitor", "--count", "-5"},
        {"monitor", "--duration", "0"},
        {"monitor", "--decimal", ";"},
        {"monitor", "extra"},
        {"download"},
        {"download", "a.kov", "b.kov"},
        {"upload", "a.kov", "--on-error=retry"},
        {"upload", "a.kov", "--on-error=retry:0"},
        {"upload", "a.kov", "--on-error=later"},
        {"set", "101"},
        {"store", "--force"},
        {"info", "--bogus"},
        {"info", "--mqtt", "mqtt://broker"},
        {"monitor", "--mqtt", "broker:1883"},
        {"monitor", "--mqtt", "mqtt://user:secret@broker"},
        {"monitor", "--mqtt", "mqtt://broker:0"},
        {"monitor", "--mqtt", "mqtt://broker:1883/x"},
        {"monitor", "--mqtt", "mqtt://[::1"},
        {"monitor", "--mqtt", "mqtt://"},
        {"monitor", "--mqtt", "mqtt://broker", "--mqtt-password", "secret"},
        {"monitor", "--mqtt", "mqtt://broker", "--mqtt-password-file", "pw"},
        {"monitor", "--mqtt", "mqtt://broker", "--mqtt-qos", "2"},
        {"monitor", "--mqtt", "mqtt://broker", "--mqtt-queue", "0"},
        {"monitor", "--mqtt", "mqtt://broker", "--topic", "a/+/b"},
        {"monitor", "--mqtt-user", "kov"},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        const ParseResult r = Parse(args);
        EXPECT_FALSE(r.Ok) << line;
        EXPECT_FALSE(r.Error.empty()) << line;
        EXPECT_EQ(r.Error.find('\n'), std::string::npos) << line;
    }
}

TEST(CliArgs, BadValuesOfSetAreRefusedBeforeAnyPortIsOpened) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"set", "999", "1"}, {"set", "101", "4"}, {"set", "101", "BINARY+XYZ"},
             {"set", "701", "ten"}, {"set", "701", "99999999999"}}) {
        std::ostringstream out, err;
        std::vector<std::string> all = args;
        // A port that would fail differently: the value is checked first.
        all.insert(all.end(), {"--device", "/nonexistent/port"});
        EXPECT_EQ(cli::Run(all, out, err), ExitCode::Usage) << args[1] << " " << args[2];
        EXPECT_EQ(err.str().find("cannot open"), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
}

TEST(CliArgs, HelpTextsSuitTheManPageAndDocumentEveryExitCode) {
    for (Command c : {Command::None, Command::Ports, Command::Info, Command::Monitor, Command::Record,
                      Command::Download, Command::Upload, Command::Store, Command::Defaults, Command::Set}) {
        const std::string help = HelpText(c);
        const std::string name = CommandName(c);
        EXPECT_EQ(help.rfind("Usage: ora2orb2-cli " + (name.empty() ? std::string("COMMAND") : name), 0), 0u)
            << help;
        for (int code : {ExitCode::Ok, ExitCode::Usage, ExitCode::PortNotOpen, ExitCode::NoAnswer, ExitCode::Rejected,
                         ExitCode::FileError, ExitCode::Lost, ExitCode::Interrupted, ExitCode::NoChecksum,
                         ExitCode::BrokerRefused})
            EXPECT_NE(help.find("\n  " + std::to_string(code) + "   "), std::string::npos) << name << " " << code;
        for (const std::string& line : {std::string("Exit status:\n")}) EXPECT_NE(help.find(line), std::string::npos);
    }
    std::ostringstream out, err;
    EXPECT_EQ(cli::Run({"--version"}, out, err), ExitCode::Ok);
    EXPECT_EQ(out.str().rfind("ora2orb2-cli ", 0), 0u);
    std::ostringstream out2, err2;
    EXPECT_EQ(cli::Run({"monitor", "--help"}, out2, err2), ExitCode::Ok);
    EXPECT_EQ(out2.str(), HelpText(Command::Monitor));
}

TEST(CliArgs, AMissingDataFolderIsAFileError) {
    std::ostringstream out, err;
    EXPECT_EQ(cli::Run({"ports", "--data-dir", "/nonexistent/kov"}, out, err), ExitCode::FileError);
    EXPECT_NE(err.str().find("/nonexistent/kov"), std::string::npos);
}

}  // namespace
