// The proxy of the system's own settings, named after an exchange that got no
// reply. The program goes through a proxy only when the environment names one,
// and a shop's proxy is usually set in Windows' Internet settings instead: the
// report says so, and how to run again through it, without using it unasked.
#pragma once

#include <string>
#include <string_view>

#include "platform.h"
#include "proxy.h"
#include "runlog.h"

namespace tavrolin {

// The report line that follows the failure text (reply) of an exchange for
// url that got no reply, or empty when there is nothing to name: a proxy
// variable is set; the failure is not one of reaching the host (name lookup,
// connection, time limit, a connection closed before the reply); the host is
// one a proxy never serves (localhost, loopback, the system's bypass list for
// its proxy); or the system names neither a proxy for the URL's scheme nor an
// automatic configuration script.
std::string system_proxy_line(const platform::SystemProxy& system, const ProxySettings& environment,
                              std::string_view url, std::string_view reply);

// Says that line when there is one. The environment and the system's settings
// are read at the first failure and kept for the run.
void say_system_proxy(const Say& say, std::string_view url, std::string_view reply);

}  // namespace tavrolin
