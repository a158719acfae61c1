/*
 * Puts the questions of a fixed table to the service and reports each answer through say.
 * ask_questions takes the rows in order, has each build its JSON body from the token and the cash
 * register number, and passes it to ask, which posts it and writes the status and the masked
 * reply. Without a cash register number it returns before any request is sent.
 */
#include "questions.h"

#include "redact.h"
#include "system_proxy.h"

namespace tavrolin {

namespace {

json::Value build_state_question(std::string_view token, std::string_view cashbox) {
    return json::string_object({{"Token", token}, {"CashboxUniqueNumber", cashbox}});
}

// ask_questions loops over this table, so a new row is asked without further changes. Each path
// starts with a slash because ask joins it to the address as it stands.
const Question question_table[] = {
    {"состояние кассы и смены", "/api/Cashbox/State", build_state_question},
};

// Fixed text: nothing here is computed from the answers of the run.
void say_closing_summary(const Say& say) {
    say("");
    say("Что известно про эту службу и без токена, проверено запросами:");
    say("  есть:  /api/Authorize, /api/Check, /api/XReport, /api/ZReport, /api/Cashbox/State");
    say("  нет:   /api/Cashbox, /api/Organization, /api/Cashbox/List, /api/ZXReport");
    say("  поле:  CashboxUniqueNumber — то самое имя, служба его принимает");
    say("");
    say("Готово. Пришлите tavrolin.log — по нему адаптер пишется по факту, а не по догадке.");
}

}  // namespace

std::span<const Question> questions() {
    return question_table;
}

void ask(const Say& say, HttpClient& client, std::string_view addr, std::string_view path,
         std::string_view apikey, const json::Value& body, const KnownSecrets& secrets) {
    std::string url(addr);
    url += path;  // appended exactly: no slash added or removed
    Exchange exchange = post(client, url, apikey, body);
    // Prepared once from the secrets, then used for both the status and the reply.
    const SpellingSearch known(secrets.list());
    say("  HTTP %s", {mask_spellings(exchange.status, known)});
    // A failure text is the program's own but for what it quotes of a peer.
    const bool no_reply = exchange.status == no_reply_status;
    // Without a reply, exchange.reply holds a failure text and peer_text says what it quotes. A
    // reply close to the read limit counts as cut even if exchange.cut is unset.
    say("  ответ: %s", {no_reply ? mask_peer_text(exchange.reply, exchange.peer_text, known)
                                 : redact(exchange.reply, known, exchange.cut || may_be_cut(exchange.reply))});
    if (no_reply) say_system_proxy(say, url, exchange.reply);
}

void ask_questions(const Say& say, HttpClient& client, std::string_view addr, std::string_view apikey,
                   std::string_view token, std::string_view cashbox, const KnownSecrets& secrets) {
    if (cashbox.empty()) {
        say("");
        say("Номер кассы не указан (-cashbox), поэтому спросить про саму кассу нечего.");
        say("Вход при этом работает, а это главное, что тут проверяется.");
        return;
    }
    // ask returns nothing, so a failed exchange stops neither the later questions nor the summary.
    for (const Question& question : questions()) {
        say("");
        say("— %s (%s)", {question.name, question.path});
        json::Value body = question.build(token, cashbox);
        ask(say, client, addr, question.path, apikey, body, secrets);
    }
    say_closing_summary(say);
}

}  // namespace tavrolin
