#!/usr/bin/env bash
# What an integrator would do instead of tavrolin: two POSTs with curl, the
# token taken from the sign-in reply with jq, the state reply shown sorted and
# indented by jq -S or by Python's json.tool.
#
#   bench/integrator.sh ADDR LOGIN PASSWORD APIKEY CASHBOX jq|python
#
# HTTPS trust comes from SSL_CERT_FILE and SSL_CERT_DIR, as for tavrolin; the
# curl tool reads only one of the two from the environment, so both are given
# as options.
set -euo pipefail
addr=$1 login=$2 password=$3 apikey=$4 cashbox=$5 shown_by=$6
trust=()
[[ -n ${SSL_CERT_FILE:-} ]] && trust+=(--cacert "$SSL_CERT_FILE")
[[ -n ${SSL_CERT_DIR:-} ]] && trust+=(--capath "$SSL_CERT_DIR")

post() {
    curl --silent --show-error --fail --max-time 20 "${trust[@]}" \
        -H 'Content-Type: application/json' -H "X-API-KEY: $apikey" -H "ApiKey: $apikey" \
        --data-binary "$2" "$addr$1"
}

token=$(post /api/Authorize "{\"Login\":\"$login\",\"Password\":\"$password\"}" | jq -r .Data.Token)
state_question="{\"CashboxUniqueNumber\":\"$cashbox\",\"Token\":\"$token\"}"
case $shown_by in
    jq) post /api/Cashbox/State "$state_question" | jq -S . ;;
    python) post /api/Cashbox/State "$state_question" | "${PYTHON:-python3}" -m json.tool --sort-keys ;;
    *) echo "shown by jq or python, not $shown_by" >&2; exit 2 ;;
esac
