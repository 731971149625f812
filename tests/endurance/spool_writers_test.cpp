// Several host processes sending events to one collector spool at once:
// every line of the spool is a whole event, and each host's events are all
// there, exactly once each.
#include "endurance_support.h"
#include "test_files.h"
#include "test_text.h"
#include "common/text_utils.h"

#include <picojson.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Eight hosts of 300 runs each make 2,400 events in all, and the final comparison wants each
// host's 300 under its own name.
constexpr int hosts = 8;
constexpr int runs_per_host = 300;

struct writer {
    std::string name;  // the option value that names the host in its events
    std::string event; // the event it sends
    std::wstring arguments;
};

// Even numbers send m_feature_opened and odd ones m_product_updated, so two kinds of event mix in
// the spool. The host's name travels in `feature` for the first and in `update_location` for the
// second, and the test reads it back from the same field.
writer writer_for(int number) {
    const std::string name = "writer" + std::to_string(number);
    const std::wstring wide_name = orvik::utf8_to_utf16(name);
    if (number % 2 == 0)
        return {name, "m_feature_opened",
                L"--type=zph --name=m_feature_opened --feature=" + wide_name + L" --subfeature=spool"};
    return {name, "m_product_updated",
            L"--type=zph --name=m_product_updated --update_status=success --error_code=0 --update_ring=beta "
            L"--update_trigger=manual --update_step=install --update_type=full --update_duration=42 "
            L"--update_location=" +
                wide_name};
}

// The value of the first field `key` of a spooled event; empty when there is none.
std::string string_field(const picojson::value& event, const std::string& key) {
    // `fields` is an array of two-element arrays, such as ["feature", "writer2"]. The type is
    // checked before each get, as picojson's get<T> must not be called on a value of another type;
    // entries of another shape are passed over.
    if (!event.is<picojson::object>() || !event.get("fields").is<picojson::array>()) return {};
    for (const picojson::value& pair : event.get("fields").get<picojson::array>()) {
        if (!pair.is<picojson::array>() || pair.get<picojson::array>().size() != 2) continue;
        const picojson::array& entry = pair.get<picojson::array>();
        if (entry[0].is<std::string>() && entry[0].get<std::string>() == key && entry[1].is<std::string>())
            return entry[1].get<std::string>();
    }
    return {};
}

using host_and_event = std::pair<std::string, std::string>;

TEST(SpoolWriters, EightHostsAtOnceLeaveOnlyWholeLinesAndEveryEventOnce) {
    endurance::host_setup setup;
    setup.write_config("");
    std::vector<writer> writers;
    std::vector<std::unique_ptr<endurance::background_process>> processes;
    for (int number = 0; number < hosts; ++number) {
        writers.push_back(writer_for(number));
        // Every host is started before the first wait below, which lets them write at the same
        // time. They are held by pointer because a background_process can't be copied or moved
        // when the vector grows.
        processes.push_back(std::make_unique<endurance::background_process>(
            L"\"" + endurance::host_path() + L"\" " + writers.back().arguments,
            setup.scratch().file(orvik::utf8_to_utf16(writers.back().name) + L".txt"),
            setup.environment({{L"ZVHOST_RUNS", std::to_wstring(runs_per_host)}, {L"ZVHOST_REPORT_RESULT", L"1"}})));
    }

    std::map<host_and_event, int> sent;
    for (std::size_t number = 0; number < writers.size(); ++number) {
        // The output is complete only once the host has ended, and after this loop no host is left
        // to add to the spool.
        processes[number]->wait();
        const writer& host = writers[number];
        const std::string output = zvtest::read_file_bytes(
            setup.scratch().file(orvik::utf8_to_utf16(host.name) + L".txt"));
        const std::vector<std::int64_t> results = endurance::reported_numbers(output, "run_ returned");
        ASSERT_EQ(results.size(), static_cast<std::size_t>(runs_per_host)) << output.substr(0, 2000);
        const int succeeded = static_cast<int>(std::count(results.begin(), results.end(), 0));
        EXPECT_EQ(succeeded, runs_per_host) << host.name << ":\n" << output.substr(0, 2000);
        sent[{host.name, host.event}] = succeeded;
    }

    std::map<host_and_event, int> spooled;
    int torn = 0;
    const std::string spool = zvtest::read_file_bytes(setup.spool_file());
    ASSERT_FALSE(spool.empty());
    EXPECT_EQ(spool.back(), '\n');
    for (const std::string& line : zvtest::split_lines(spool)) {
        picojson::value event;
        if (!picojson::parse(event, line).empty() || !event.is<picojson::object>()) {
            // Every torn line counts, but only the first three are printed.
            if (++torn <= 3) ADD_FAILURE() << "not a whole event: " << line.substr(0, 300);
            continue;
        }
        const std::string name = event.get("event").to_str();
        // An event without its field gets an empty host, a key that `sent` does not hold, so it
        // fails the comparison below.
        const std::string host = string_field(event, name == "m_feature_opened" ? "feature" : "update_location");
        ++spooled[{host, name}];
    }
    std::printf("%d hosts x %d runs: %zu spool lines, %d not whole events\n", hosts, runs_per_host,
                zvtest::split_lines(spool).size(), torn);
    EXPECT_EQ(torn, 0);
    // Equal maps mean equal keys and counts: a lost event would leave 299 for its host, one
    // written twice 301, and an unknown host or event an extra key.
    EXPECT_EQ(spooled, sent);
}

} // namespace
