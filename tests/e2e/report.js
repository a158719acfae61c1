'use strict';
// Fixed report lines that the whole-program tests expect, each block with its
// line feeds.
module.exports = {
  SIGN_IN: '— вход (/api/Authorize)\n',
  SIGNED_IN: '  вход есть, токен получен (в лог не пишется)\n',
  NOT_JSON_FAILURE: "  разобрать ответ не удалось: invalid character 'Ñ' looking for beginning of value\n",
  ADVICE:
    '\n' +
    'Дальше идти незачем: без входа остальные вопросы задавать нечем.\n' +
    'Если служба ответила про API-ключ — он выдаётся в кабинете интегратора,\n' +
    'и он не тот же самый, что логин магазина.\n',
  NO_CASHBOX:
    '\n' +
    'Номер кассы не указан (-cashbox), поэтому спросить про саму кассу нечего.\n' +
    'Вход при этом работает, а это главное, что тут проверяется.\n',
  STATE: '\n— состояние кассы и смены (/api/Cashbox/State)\n',
  SUMMARY:
    '\n' +
    'Что известно про эту службу и без токена, проверено запросами:\n' +
    '  есть:  /api/Authorize, /api/Check, /api/XReport, /api/ZReport, /api/Cashbox/State\n' +
    '  нет:   /api/Cashbox, /api/Organization, /api/Cashbox/List, /api/ZXReport\n' +
    '  поле:  CashboxUniqueNumber — то самое имя, служба его принимает\n' +
    '\n' +
    'Готово. Пришлите tavrolin.log — по нему адаптер пишется по факту, а не по догадке.\n',
};
