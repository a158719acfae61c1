// tavrolin: signs in to the Webkassa service, asks about one cash register and
// writes what it hears as a report on the console and in tavrolin.log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange.h"
#include "known_secrets.h"
#include "options.h"
#include "platform.h"
#include "proxy.h"
#include "questions.h"
#include "runlog.h"
#include "signin.h"
#include "url.h"

using namespace tavrolin;

namespace {

constexpr int status_done = 0;
constexpr int status_no_log = 1;
constexpr int status_bad_command_line = 2;

std::string timestamp(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string or_not_given(const std::string& value) {
    return value.empty() ? std::string("не указана") : value;
}

void write_header(const Say& say, const Options& options) {
    say("Проба связи с ККМ — %s", {timestamp(platform::local_now())});
    say("Служба: %s", {url::display_address(options.addr)});
    say("Касса:  %s", {or_not_given(options.cashbox)});
    say("Логин:  %s", {or_not_given(options.login)});
    say("");
    say("Эта программа ничего не пробивает: она только спрашивает.");
    say("");
}

// The run, up to its exit status.
int run(int argc, char** argv) {
    platform::prepare_process();
    const std::string program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";

    ParseOutcome parsed = parse_command_line(argc, argv);
    switch (parsed.kind) {
        case ParseOutcome::Kind::help:
            platform::write_console(platform::Stream::err, usage_text(program_name));
            return status_done;
        case ParseOutcome::Kind::error:
            platform::write_console(platform::Stream::err, parsed.message + "\n" + usage_text(program_name));
            return status_bad_command_line;
        case ParseOutcome::Kind::run:
            break;
    }
    const Options& options = parsed.options;
    // The values are copied; other users need not read them in the process list.
    for (const SecretArgument& secret : parsed.secrets) platform::blank_argument(argv[secret.index] + secret.offset);
    platform::protect_secrets_in_memory();

    // A run that cannot ask anything leaves the log of an earlier run as it
    // was: that report may be the one the integrator asked for.
    const bool can_ask = !options.login.empty() && !options.password.empty();
    LogOpenOutcome opened = can_ask ? open_run_log() : open_run_log_keeping_old();
    if (!opened.ok) {
        platform::write_console(platform::Stream::out, "не могу создать tavrolin.log: " + opened.error + "\n");
        return status_no_log;
    }
    RunLog log = opened.log;
    Say say(log);

    write_header(say, options);
    if (!can_ask) {
        say("Нужны -login и -password. Без них спросить нечего.");
        platform::write_console(platform::Stream::err, usage_text(program_name));
        return status_bad_command_line;
    }

    platform::prepare_run_memory();
    // Everything sent that must not come back into the report, in the forms
    // it was typed and sent in; the sign-in adds the token.
    KnownSecrets secrets;
    secrets.add_typed(options.password);
    secrets.add_typed(options.apikey);
    secrets.add_address(options.addr);
    secrets.add_proxies(read_proxy_settings([](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string(value) : std::string();
    }));
    HttpClientPtr client = create_client();
    SignInOutcome signed_in =
        authorize(say, *client, options.addr, options.login, options.password, options.apikey, secrets);
    if (!signed_in.ok) {
        say_sign_in_failed(say);
    } else {
        ask_questions(say, *client, options.addr, options.apikey, signed_in.token, options.cashbox, secrets);
    }
    close_run_log(log);
    return status_done;
}

}  // namespace

// The entry proper; the system's own entry point calls it with UTF-8 arguments.
int tavrolin_main(int argc, char** argv) {
    const int status = run(argc, argv);
    // A window opened for this run alone would close with it, report unread.
    platform::hold_own_console("Нажмите Enter, чтобы закрыть окно.");
    return status;
}

#if !defined(_WIN32)
int main(int argc, char** argv) {
    return tavrolin_main(argc, argv);
}
#endif
