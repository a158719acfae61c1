// Name lookups for the exchange.
#include "name_lookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "failure_causes.h"
#include "host_forms.h"
#include "platform.h"

namespace tavrolin::transport {

namespace {

// Whether libcurl would send this name to the system's resolver: addresses,
// "localhost" and the names below it it answers itself, and a name without
// an ASCII form it refuses before any lookup.
bool resolver_name(std::string_view name) {
    if (name.empty() || !is_ascii(name) || name.find(':') != std::string_view::npos) return false;
    if (name.find_first_not_of("0123456789.") == std::string_view::npos) return false;
    std::string lowered = lower(std::string(name));
    if (lowered.ends_with('.')) lowered.pop_back();
    return lowered != "localhost" && !lowered.ends_with(".localhost");
}

// A lookup on a thread of its own, shared with the exchange for as long as
// the exchange waits and kept alive by the thread after that.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    platform::HostLookup result;
};

// The system's resolver can be given no time limit and cannot be cancelled,
// and one whose name servers never answer keeps a lookup for as long as its
// own settings say (28 s with three servers, far longer with options of its
// own). So the lookup runs on a detached thread that the exchange waits for
// only until its deadline; one still running then holds up neither the
// exchange nor the end of the process. Nothing when the deadline came first.
std::optional<platform::HostLookup> look_up_until(const std::string& name, Clock::time_point deadline) {
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, name] {
            platform::HostLookup result = platform::look_up_host(name);
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->result = std::move(result);
            pending->done = true;
            pending->finished.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return platform::look_up_host(name);  // no thread to be had: the resolver's own limits apply
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) return std::nullopt;
    return std::move(pending->result);
}

// The one name a request makes libcurl look up (the service's, or the
// proxy's when there is one; a SOCKS5 proxy gets the service's name), looked
// up here instead: the system's resolver cannot be held to a deadline
// inside libcurl, and libcurl does not pass on the resolver's message. Each
// name is looked up once a run.
}  // namespace

NameLookup look_up(std::map<std::string, std::vector<std::string>>& addresses, const url::Url& target, bool direct,
                   Clock::time_point deadline) {
    NameLookup outcome;
    const std::string name = ascii_hostname(target);
    if (!resolver_name(name)) return outcome;
    auto known = addresses.find(name);
    if (known == addresses.end()) {
        std::optional<platform::HostLookup> lookup = look_up_until(name, deadline);
        if (!lookup) {
            outcome.cause = deadline_cause;
            return outcome;
        }
        if (!lookup->found) {
            outcome.cause = std::string(direct ? "" : proxy_prefix) + "dial tcp: lookup ";
            outcome.name_at = outcome.cause.size();
            outcome.cause += name + ": " + lookup->error;
            return outcome;
        }
        known = addresses.emplace(name, std::move(lookup->addresses)).first;
    }
    std::string port = url::port(target);
    outcome.curl_entry = name + ":" + (port.empty() ? default_port(target.scheme) : port) + ":";
    for (const std::string& address : known->second) {
        if (outcome.curl_entry.back() != ':') outcome.curl_entry += ',';
        outcome.curl_entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    return outcome;
}

}  // namespace tavrolin::transport
