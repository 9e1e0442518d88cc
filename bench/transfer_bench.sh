#!/usr/bin/env bash
# Transfer benchmarks: Quillon against curl and lftp, on the same loopback servers and the
# same data, one run. Prints every figure and ratio; exits 1 when a target ratio is missed.
#
#   bench/transfer_bench.sh            all cases on pyftpdlib and vsftpd
#   SERVERS=vsftpd CASES=task QUILLON_BENCH_DIR=/dev/shm/qtb bench/transfer_bench.sh
#   SERVERS=vsftpd CASES=task BIG_MIB=256 SMALL_FILES=500 PAIRS=3 bench/transfer_bench.sh
#
# CASES "engine" (the transfer engine alone, quillon-transfer-bench), targets:
#   1 GiB plain download and upload, one lane        >= 0.9 x curl (MiB/s)
#   2000 x 16 KiB download and upload, six lanes     >= 1.0 x lftp mirror --parallel=6 (files/s)
#   1 GiB encrypted upload and decrypting download   >= 0.8 x min(plain figure, cipher figure)
#   peak resident memory moving 2 GiB, plain and encrypted, both ways   < 64 MiB
# CASES "task" (the real quillon binary running a stored task, as cron would), targets:
#   1 GiB encrypted upload, one lane                 time <= 1.15 x curl -T in the clear
#   1 GiB decrypting download, one lane              time <= 1.15 x the task's plain download
#   2000 x 16 KiB encrypted upload, six lanes        >= 1.0 x lftp mirror -R -P6 plain (files/s)
#   2000 x 16 KiB download, six lanes                >= 1.2 x lftp mirror -P6 (files/s)
# CASES "tls" (the transfer engine over explicit FTP over TLS, on a vsftpd of its own with
# require_ssl_reuse and TLS forced for logins and data; a certificate made for the run and
# pinned with `quillon-tool trust`), targets:
#   1 GiB download and upload, one lane              >= 0.9 x curl --ssl-reqd (MiB/s)
#   2000 x 16 KiB download and upload, six lanes     >= 1.0 x lftp mirror -P6 over TLS (files/s)
# It also prints the TLS version each client negotiated (vsftpd's own log, a probe run).
# Sizes: BIG_MIB (1024), HUGE_MIB (2048), SMALL_FILES (2000) of SMALL_KIB (16) each; smaller
# ones make a quick run (the targets are checked all the same).
#
# Servers: pyftpdlib (single-threaded, one core) and vsftpd (a private configuration file:
# listen_address=127.0.0.1, its own port, background=NO, a local user made for the run); the
# tls case runs on a vsftpd of its own (TLS_PORT) whatever SERVERS says.
# Between cases the sockets of the last one are left to drain from TIME_WAIT.
set -euo pipefail
shopt -s inherit_errexit  # a failed run inside $(...) stops the bench too
cd "$(dirname "$0")/.."
ROOT=$PWD
WORK=${QUILLON_BENCH_DIR:-/tmp/quillon-transfer-bench}
SERVERS=${SERVERS:-"pyftpdlib vsftpd"}
CASES=${CASES:-"engine task tls"}
BIG_MIB=${BIG_MIB:-1024}
HUGE_MIB=${HUGE_MIB:-2048}
SMALL_FILES=${SMALL_FILES:-2000}
SMALL_KIB=${SMALL_KIB:-16}
DRAIN_MAX=${DRAIN_MAX:-180}   # seconds to wait at most for TIME_WAIT sockets before a run
WARM_MIB=${WARM_MIB:-$((BIG_MIB + 256))}  # memory written and freed right before each run (0: none)
REPEAT=${REPEAT:-3}           # small-file cases: REPEAT runs of each client, in turn
PAIRS=${PAIRS:-5}             # one-file cases: PAIRS runs of each client, in turn
PY_PORT=${PY_PORT:-28021}
VS_PORT=${VS_PORT:-29021}
TLS_PORT=${TLS_PORT:-29022}
BENCH_USER=qbench
BENCH_PASS=qbench-pass
KEY="bench-key-0123456789"
MIB=1048576

[ "$(id -u)" -eq 0 ] || { echo "run as root (vsftpd needs a local user)" >&2; exit 2; }
bash scripts/setup.sh >/dev/null

echo "== building (Release)"
has_case() { [[ " $CASES " == *" $1 "* ]]; }
# The quillon program needs the Qt build (it links its windows, though tasks run without them).
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON \
  -DQUILLON_TESTS=OFF -DQUILLON_GUI=ON >/dev/null
targets=(cipher_bench)
has_case engine && targets+=(quillon-transfer-bench)
has_case task && targets+=(quillon quillon-tool)
has_case tls && targets+=(quillon-transfer-bench quillon-tool)
cmake --build build/bench --target "${targets[@]}" -j"$(nproc)" >/dev/null
CLIENT=$ROOT/build/bench/bench/quillon-transfer-bench
CIPHER_BENCH=$ROOT/build/bench/bench/cipher_bench
QUILLON=$ROOT/build/bench/src/app/quillon
QUILLON_TOOL=$ROOT/build/bench/src/tool/quillon-tool

PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

rm -rf "$WORK"
mkdir -p "$WORK"/{data,srv,local}
SRV=$WORK/srv

echo "== making data"
head -c $((BIG_MIB * MIB)) /dev/urandom >"$WORK/data/big.bin"
if has_case engine; then
  head -c $((HUGE_MIB * MIB)) /dev/zero | tr '\0' 'q' >"$WORK/data/huge.bin"
else
  : >"$WORK/data/huge.bin"
fi
mkdir -p "$WORK/data/small"
python3 - "$WORK/data/small" "$SMALL_FILES" "$SMALL_KIB" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], "f%04d.bin" % i), "wb") as f:
        f.write(os.urandom(int(sys.argv[3]) * 1024))
PY
mkdir -p "$SRV"/{big,huge,small,up}
ln "$WORK/data/big.bin" "$SRV/big/big.bin" 2>/dev/null || cp "$WORK/data/big.bin" "$SRV/big/"
ln "$WORK/data/huge.bin" "$SRV/huge/huge.bin" 2>/dev/null || cp "$WORK/data/huge.bin" "$SRV/huge/"
cp -r "$WORK/data/small/." "$SRV/small/"

# The local user of vsftpd; its files are the server's. A user left by an earlier run gets this
# run's folder as its home (vsftpd refuses a login whose home is gone).
if id "$BENCH_USER" >/dev/null 2>&1; then
  usermod -d "$SRV" "$BENCH_USER"
else
  useradd -M -d "$SRV" -s /bin/bash "$BENCH_USER"
fi
echo "$BENCH_USER:$BENCH_PASS" | chpasswd
chown -R "$BENCH_USER" "$SRV"
chmod 755 "$WORK"

# vsftpd's configuration: PORT, then lines to add (TLS, logging).
vsftpd_conf() {
  cat <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$1
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$SRV
chroot_local_user=YES
allow_writeable_chroot=YES
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=0
pasv_max_port=0
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
userlist_enable=NO
pam_service_name=vsftpd
secure_chroot_dir=/var/run/vsftpd/empty
max_clients=0
max_per_ip=0
CONF
  printf '%s\n' "${@:2}"
}

# FTP over TLS as the servers that insist on it are set up: TLS for logins and data, data
# connections must resume the control connection's session. Ciphers are vsftpd's own default.
TLS_CONF=(ssl_enable=YES "rsa_cert_file=$WORK/tls/cert.pem" "rsa_private_key_file=$WORK/tls/key.pem"
  require_ssl_reuse=YES force_local_logins_ssl=YES force_local_data_ssl=YES)
# The probe's log: vsftpd writes the TLS version and cipher of every connection.
PROBE_LOG=(xferlog_enable=YES xferlog_std_format=NO "vsftpd_log_file=$WORK/vsftpd-tls-probe.log"
  debug_ssl=YES)

start_server() {  # name [probe] -> sets PORT
  mkdir -p /var/run/vsftpd/empty
  case $1 in
    pyftpdlib)
      PORT=$PY_PORT
      /usr/bin/python3 "$ROOT/bench/ftp_bench_server.py" "$SRV" "$PORT" "$BENCH_USER" "$BENCH_PASS" \
        >"$WORK/pyftpdlib.log" 2>&1 &
      PIDS+=($!)
      ;;
    vsftpd)
      PORT=$VS_PORT
      vsftpd_conf "$PORT" xferlog_enable=NO >"$WORK/vsftpd.conf"
      vsftpd "$WORK/vsftpd.conf" >"$WORK/vsftpd.log" 2>&1 &
      PIDS+=($!)
      ;;
    vsftpd-tls)
      PORT=$TLS_PORT
      if [ "${2:-}" = probe ]; then
        vsftpd_conf "$PORT" "${TLS_CONF[@]}" "${PROBE_LOG[@]}" >"$WORK/vsftpd-tls.conf"
      else
        vsftpd_conf "$PORT" "${TLS_CONF[@]}" xferlog_enable=NO >"$WORK/vsftpd-tls.conf"
      fi
      vsftpd "$WORK/vsftpd-tls.conf" >"$WORK/vsftpd-tls.log" 2>&1 &
      PIDS+=($!)
      ;;
  esac
  for _ in $(seq 1 100); do
    curl -s --max-time 2 "${CURL_OPTS[@]}" "$(URL /)" >/dev/null && return 0
    sleep 0.1
  done
  echo "$1 did not start" >&2
  exit 2
}

stop_server() {
  local pid=${PIDS[-1]}
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset 'PIDS[-1]'
}

# drain: lets the sockets of the last case leave TIME_WAIT (bounded) and the disk settle, then
# warms the memory the next run will write into. A virtual machine's host takes back the memory
# the guest leaves free for a few seconds, and the guest's first touch of each such page costs an
# exit to the host: writing 1 GiB into page-cache pages then takes two to three times as long, by
# chance, whichever client runs. Writing WARM_MIB into the bench folder and deleting it right
# before the timed run hands every client pages the host backs.
drain() {
  for _ in $(seq 1 "$DRAIN_MAX"); do
    [ "$(ss -tan state time-wait | wc -l)" -lt 100 ] && break
    sleep 1
  done
  sync
  if [ "$WARM_MIB" -gt 0 ]; then
    dd if=/dev/zero of="$WORK/warm" bs=1M count="$WARM_MIB" status=none
    rm -f "$WORK/warm"
  fi
}

# The results of the last run are moved aside, not deleted: right after thousands of files
# were deleted, ext4 creates new ones slowly for a while (it skips recently freed inodes),
# which would weigh on whichever run came next. Big files go at once (few inodes, much space).
TRASH=$WORK/trash
reset_dirs() {
  mkdir -p "$TRASH"
  local aside; aside=$(mktemp -d "$TRASH/run.XXXXXX")
  [ -e "$WORK/local" ] && mv "$WORK/local" "$aside/"
  [ -e "$SRV/up" ] && mv "$SRV/up" "$aside/"
  find "$TRASH" -type f -size +1M -delete
  mkdir -p "$WORK/local" "$SRV/up"
  chown "$BENCH_USER" "$SRV/up"
}
empty_trash() { rm -rf "$TRASH"; }

# timed CMD...: runs once, prints "seconds maxrss_kib"; fails when the command fails. Seconds
# to the millisecond (time's own %e has hundredths, 3% of a small-file run).
timed() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$WORK/time.out" "$@" >"$WORK/cmd.out" 2>&1 || {
    echo "command failed: $*" >&2; cat "$WORK/cmd.out" >&2; return 1; }
  local end=$EPOCHREALTIME
  echo "$(awk "BEGIN{printf \"%.3f\", $end - $start}") $(cat "$WORK/time.out")"
}

# best PREPARE CMD...: best seconds of REPEAT runs, each after PREPARE and a drain.
best() {
  local prepare=$1 times=(); shift
  for _ in $(seq 1 "$REPEAT"); do
    $prepare; drain
    times+=("$(timed "$@" | cut -d' ' -f1)")
  done
  least "${times[@]}"
}

# compare RUNS PREPARE A B: runs the commands in the arrays named A and B in turn (A B A B ...),
# RUNS times each, every run after PREPARE and a drain; prints A's best and B's best seconds,
# then A's and B's medians. Taking turns lets no drift favour either side. Targets are checked
# on the best runs: without drain's warm-up a run that writes 1 GiB into fresh page-cache pages
# now and then takes three to seven times its usual time, whichever client runs, and a streak of
# such runs can move a median of five.
compare() {
  local runs=$1 prepare=$2 timesA=() timesB=()
  local -n cmdA=$3 cmdB=$4
  for _ in $(seq 1 "$runs"); do
    $prepare; drain
    timesA+=("$(timed "${cmdA[@]}" | cut -d' ' -f1)")
    $prepare; drain
    timesB+=("$(timed "${cmdB[@]}" | cut -d' ' -f1)")
  done
  echo "$(least "${timesA[@]}") $(least "${timesB[@]}") $(median "${timesA[@]}") $(median "${timesB[@]}")"
}
least() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

FAILED=0
check() {  # label value op target; with the load average, as other work shares the cores
  local load; load=$(cut -d' ' -f1-3 /proc/loadavg)
  if awk "BEGIN{exit !($2 $3 $4)}"; then
    printf '   %-62s %8.3f %s %-6s ok      (load %s)\n' "$1" "$2" "$3" "$4" "$load"
  else
    printf '   %-62s %8.3f %s %-6s MISSED  (load %s)\n' "$1" "$2" "$3" "$4" "$load"
    FAILED=1
  fi
}
rate() { awk "BEGIN{printf \"%.3f\", $1 / $2}"; }

# The clients' options for the server under test: none for plain FTP; use_tls sets them.
CURL_OPTS=()  # curl
LFTP_SET=""   # lftp commands before the transfer
Q_OPTS=()     # quillon-transfer-bench
URL() { echo "ftp://$BENCH_USER:$BENCH_PASS@127.0.0.1:$PORT$1"; }
Q() {
  echo "$CLIENT" --host 127.0.0.1 --port "$PORT" --user "$BENCH_USER" --password "$BENCH_PASS" \
    "${Q_OPTS[@]}" "$@"
}

sync  # the data just made is on disk before anything is timed

# The engine's cases: the transfer engine alone against curl and lftp.
engine_cases() {
  big_file_cases
  small_file_cases
  encrypted_and_memory_cases
}

# One big file plain, one lane, down and up, against curl.
big_file_cases() {
  local BIG=$BIG_MIB
  curl_get=(curl -s "${CURL_OPTS[@]}" -o "$WORK/local/big.bin" "$(URL /big/big.bin)")
  q_get=($(Q --lanes 1 --download /big "$WORK/local"))
  times=$(compare "$PAIRS" reset_dirs curl_get q_get)
  read -r t_curl_down t_q_down m_curl_down m_q_down <<<"$times"
  cmp -s "$WORK/local/big.bin" "$WORK/data/big.bin" || { echo "download differs" >&2; exit 1; }
  mkdir -p "$WORK/upbig" && ln -f "$WORK/data/big.bin" "$WORK/upbig/big.bin"
  curl_put=(curl -s "${CURL_OPTS[@]}" -T "$WORK/data/big.bin" "$(URL /up/big.bin)")
  q_put=($(Q --lanes 1 --upload "$WORK/upbig" /up))
  times=$(compare "$PAIRS" reset_dirs curl_put q_put)
  read -r t_curl_up t_q_up m_curl_up m_q_up <<<"$times"
  cmp -s "$SRV/up/big.bin" "$WORK/data/big.bin" || { echo "upload differs" >&2; exit 1; }
  curl_down=$(rate $BIG "$t_curl_down"); q_down=$(rate $BIG "$t_q_down")
  curl_up=$(rate $BIG "$t_curl_up"); q_up=$(rate $BIG "$t_q_up")
  echo "   $BIG MiB download: curl $curl_down MiB/s, quillon $q_down MiB/s" \
    "(medians $(rate $BIG "$m_curl_down") / $(rate $BIG "$m_q_down"))"
  echo "   $BIG MiB upload:   curl $curl_up MiB/s, quillon $q_up MiB/s" \
    "(medians $(rate $BIG "$m_curl_up") / $(rate $BIG "$m_q_up"))"
  check "$server $BIG MiB download, 1 lane / curl" "$(rate "$q_down" "$curl_down")" ">=" 0.9
  check "$server $BIG MiB upload, 1 lane / curl" "$(rate "$q_up" "$curl_up")" ">=" 0.9
}

# Small files, six lanes, down and up, against lftp's mirror (uploads into a fresh folder).
small_file_cases() {
  local N=$SMALL_FILES
  lftp_get=(lftp -u "$BENCH_USER,$BENCH_PASS" -p "$PORT"
    -e "set net:max-retries 1; ${LFTP_SET}mirror --parallel=6 /small $WORK/local/small; quit" 127.0.0.1)
  q_get=($(Q --lanes 6 --download /small "$WORK/local/small"))
  times=$(compare "$REPEAT" reset_dirs lftp_get q_get)
  read -r t_l_down t_q_sdown m_l_down m_q_sdown <<<"$times"
  [ "$(ls "$WORK/local/small" | wc -l)" -eq "$N" ] || { echo "small download incomplete" >&2; exit 1; }
  lftp_put=(lftp -u "$BENCH_USER,$BENCH_PASS" -p "$PORT"
    -e "set net:max-retries 1; ${LFTP_SET}mirror -R --parallel=6 $WORK/data/small /up/small; quit" 127.0.0.1)
  q_put=($(Q --lanes 6 --upload "$WORK/data/small" /up/small))
  times=$(compare "$REPEAT" reset_dirs lftp_put q_put)
  read -r t_l_up t_q_sup m_l_up m_q_sup <<<"$times"
  [ "$(ls "$SRV/up/small" | wc -l)" -eq "$N" ] || { echo "small upload incomplete" >&2; exit 1; }
  l_down=$(rate "$N" "$t_l_down"); q_sdown=$(rate "$N" "$t_q_sdown")
  l_up=$(rate "$N" "$t_l_up"); q_sup=$(rate "$N" "$t_q_sup")
  echo "   $N files download: lftp $l_down files/s, quillon $q_sdown files/s" \
    "(medians $(rate "$N" "$m_l_down") / $(rate "$N" "$m_q_sdown"))"
  echo "   $N files upload:   lftp $l_up files/s, quillon $q_sup files/s" \
    "(medians $(rate "$N" "$m_l_up") / $(rate "$N" "$m_q_sup"))"
  check "$server $N x $SMALL_KIB KiB download, 6 lanes / lftp" "$(rate "$q_sdown" "$l_down")" ">=" 1.0
  check "$server $N x $SMALL_KIB KiB upload, 6 lanes / lftp" "$(rate "$q_sup" "$l_up")" ">=" 1.0
}

encrypted_and_memory_cases() {
  local BIG=$BIG_MIB
  # The big file encrypted upload, then its decrypting download.
  t_q_enc=$(REPEAT=$PAIRS best reset_dirs $(Q --lanes 1 --encrypt "$KEY" --upload "$WORK/upbig" /up))
  mkdir -p "$SRV/enc" && mv "$SRV/up/big.bin.qvr" "$SRV/enc/" && chown -R "$BENCH_USER" "$SRV/enc"
  t_q_dec=$(REPEAT=$PAIRS best reset_dirs $(Q --lanes 1 --decrypt "$KEY" --download /enc "$WORK/local"))
  cmp -s "$WORK/local/big.bin" "$WORK/data/big.bin" || { echo "decrypted file differs" >&2; exit 1; }
  q_enc=$(rate $BIG "$t_q_enc"); q_dec=$(rate $BIG "$t_q_dec")
  enc_ref=$(awk "BEGIN{print ($q_up < $CIPHER_ENC) ? $q_up : $CIPHER_ENC}")
  dec_ref=$(awk "BEGIN{print ($q_down < $CIPHER_DEC) ? $q_down : $CIPHER_DEC}")
  echo "   $BIG MiB encrypted upload $q_enc MiB/s (reference $enc_ref), decrypting download $q_dec MiB/s (reference $dec_ref)"
  check "$server encrypted upload / min(plain upload, cipher)" "$(rate "$q_enc" "$enc_ref")" ">=" 0.8
  check "$server decrypting download / min(plain download, cipher)" "$(rate "$q_dec" "$dec_ref")" ">=" 0.8

  # Peak resident memory moving the huge file.
  mkdir -p "$WORK/uphuge" && ln -f "$WORK/data/huge.bin" "$WORK/uphuge/huge.bin"
  for mode in plain encrypted; do
    up_args=(); down_args=(); src=/huge
    if [ $mode = encrypted ]; then up_args=(--encrypt "$KEY"); down_args=(--decrypt "$KEY"); fi
    reset_dirs; drain
    rss_up=$(timed $(Q --lanes 1 "${up_args[@]}" --upload "$WORK/uphuge" /up) | cut -d' ' -f2)
    if [ $mode = encrypted ]; then
      mkdir -p "$SRV/enchuge" && mv "$SRV/up/huge.bin.qvr" "$SRV/enchuge/"
      chown -R "$BENCH_USER" "$SRV/enchuge"; src=/enchuge
    fi
    reset_dirs; drain
    rss_down=$(timed $(Q --lanes 1 "${down_args[@]}" --download $src "$WORK/local") | cut -d' ' -f2)
    cmp -s "$WORK/local/huge.bin" "$WORK/data/huge.bin" || { echo "$HUGE_MIB MiB $mode differs" >&2; exit 1; }
    check "$server $HUGE_MIB MiB $mode upload, peak RSS MiB" "$(rate "$rss_up" 1024)" "<" 64
    check "$server $HUGE_MIB MiB $mode download, peak RSS MiB" "$(rate "$rss_down" 1024)" "<" 64
  done
  rm -rf "$SRV/enc" "$SRV/enchuge"
}

# The task's cases: the quillon program itself running stored tasks (headless, as under cron;
# "-SHOWWIN" makes a task use its profile's lanes). Every task needs an encryption key; the
# plain download is a task without a decryption key.
TASK_HOME=$WORK/home
TASK_STORE=QvrTask.ini
task_setup() {
  rm -rf "$TASK_HOME"
  mkdir -p "$TASK_HOME"
  local ini=$TASK_HOME/profiles.ini
  for lanes in 1 6; do
    echo "$BENCH_PASS" | "$QUILLON_TOOL" profile set --ini "$ini" --slot "$lanes" \
      --name "bench$lanes" --address 127.0.0.1 --port "$PORT" --user "$BENCH_USER" \
      --password-stdin --passive --binary --threads "$lanes"
  done
  new_task() {  # name lanes options... -> the task's slot
    local name=$1 lanes=$2; shift 2
    QB_KEY=$KEY "$QUILLON_TOOL" task set --store "$TASK_HOME/$TASK_STORE" --new --ini "$ini" \
      --profile-slot "$lanes" --name "$name" --encryption-key-env QB_KEY "$@"
  }
  T_BIGUP=$(new_task bigup 1 --upload-from "$WORK/upbig" --upload-to /up)
  T_BIGDOWN=$(new_task bigdown 1 --download-from /big --download-to "$WORK/local")
  T_BIGDEC=$(new_task bigdec 1 --download-from /enc --download-to "$WORK/local" \
    --decryption-key-env QB_KEY)
  T_SMALLUP=$(new_task smallup 6 --upload-from "$WORK/data/small" --upload-to /up/small)
  T_SMALLDOWN=$(new_task smalldown 6 --download-from /small --download-to "$WORK/local/small")
}
TASK() {  # slot [-SHOWWIN]
  echo env QUILLON_HOME="$TASK_HOME" XDG_DATA_HOME="$TASK_HOME/data" DISPLAY= WAYLAND_DISPLAY= \
    "$QUILLON" "$TASK_STORE" "SESSION$1" "${@:2}"
}

task_cases() {
  local BIG=$BIG_MIB N=$SMALL_FILES
  task_setup
  mkdir -p "$WORK/upbig" && ln -f "$WORK/data/big.bin" "$WORK/upbig/big.bin"

  # The big file: encrypted upload against curl in the clear.
  curl_put=(curl -s -T "$WORK/data/big.bin" "$(URL /up/big.bin)")
  q_put=($(TASK "$T_BIGUP"))
  read -r t_curl t_q m_curl m_q <<<"$(compare "$PAIRS" reset_dirs curl_put q_put)"
  [ -s "$SRV/up/big.bin.qvr" ] || { echo "encrypted upload missing" >&2; exit 1; }
  mkdir -p "$SRV/enc" && mv "$SRV/up/big.bin.qvr" "$SRV/enc/" && chown -R "$BENCH_USER" "$SRV/enc"
  echo "   $BIG MiB: curl -T plain ${t_curl}s, task encrypted upload ${t_q}s (medians ${m_curl}s / ${m_q}s)"
  check "$server task: $BIG MiB encrypted upload time / curl -T plain" "$(rate "$t_q" "$t_curl")" "<=" 1.15

  # ...and its decrypting download against the task's plain download of the plain file.
  q_plain=($(TASK "$T_BIGDOWN"))
  q_dec=($(TASK "$T_BIGDEC"))
  read -r t_plain t_dec m_plain m_dec <<<"$(compare "$PAIRS" reset_dirs q_plain q_dec)"
  cmp -s "$WORK/local/big.bin" "$WORK/data/big.bin" || { echo "decrypted file differs" >&2; exit 1; }
  echo "   $BIG MiB: task plain download ${t_plain}s, decrypting download ${t_dec}s (medians ${m_plain}s / ${m_dec}s)"
  check "$server task: $BIG MiB decrypting download time / plain download" "$(rate "$t_dec" "$t_plain")" "<=" 1.15

  # Small files on six lanes: encrypted upload against lftp's plain upload into a fresh folder.
  lftp_put=(lftp -u "$BENCH_USER,$BENCH_PASS" -p "$PORT"
    -e "set net:max-retries 1; mirror -R -P6 $WORK/data/small /up/small; quit" 127.0.0.1)
  q_put=($(TASK "$T_SMALLUP" -SHOWWIN))
  read -r t_l t_q m_l m_q <<<"$(compare "$REPEAT" reset_dirs lftp_put q_put)"
  [ "$(find "$SRV/up/small" -name '*.qvr' | wc -l)" -eq "$N" ] || { echo "small upload incomplete" >&2; exit 1; }
  echo "   $N files up: lftp plain $(rate "$N" "$t_l") files/s, task encrypted $(rate "$N" "$t_q") files/s" \
    "(medians $(rate "$N" "$m_l") / $(rate "$N" "$m_q"))"
  check "$server task: $N x $SMALL_KIB KiB encrypted upload, 6 lanes / lftp plain" "$(rate "$t_l" "$t_q")" ">=" 1.0

  # Small files on six lanes: downloads against lftp.
  lftp_get=(lftp -u "$BENCH_USER,$BENCH_PASS" -p "$PORT"
    -e "set net:max-retries 1; mirror -P6 /small $WORK/local/small; quit" 127.0.0.1)
  q_get=($(TASK "$T_SMALLDOWN" -SHOWWIN))
  read -r t_l t_q m_l m_q <<<"$(compare "$REPEAT" reset_dirs lftp_get q_get)"
  [ "$(ls "$WORK/local/small" | wc -l)" -eq "$N" ] || { echo "small download incomplete" >&2; exit 1; }
  echo "   $N files down: lftp $(rate "$N" "$t_l") files/s, task $(rate "$N" "$t_q") files/s" \
    "(medians $(rate "$N" "$m_l") / $(rate "$N" "$m_q"))"
  check "$server task: $N x $SMALL_KIB KiB download, 6 lanes / lftp" "$(rate "$t_l" "$t_q")" ">=" 1.2
  rm -rf "$SRV/enc"
}

# FTP over TLS: a self-signed certificate for 127.0.0.1 made for the run; curl and lftp trust
# it as their authority, Quillon pins it the way a user does, with `quillon-tool trust`
# (checked against openssl's own fingerprint of the certificate). Quillon's first lane takes
# over the login the queue was built on, as a task's does (a window builds on its own, earlier
# login): on one lane each client logs in once, which with vsftpd's PAM takes a quarter second.
TLS_HOME=$WORK/tls/home
tls_setup() {
  mkdir -p "$WORK/tls" "$TLS_HOME"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/tls/key.pem" -out "$WORK/tls/cert.pem" \
    2>/dev/null
  CURL_OPTS=(--ssl-reqd --cacert "$WORK/tls/cert.pem")
  LFTP_SET="set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file $WORK/tls/cert.pem; "
  Q_OPTS=(--tls explicit --trust-folder "$TLS_HOME" --reuse-login)
  mkdir -p "$SRV/probe" && cp "$WORK/data/small/f0000.bin" "$SRV/probe/"
  chown -R "$BENCH_USER" "$SRV/probe"
}
tls_pin() {  # the running server's certificate into Quillon's trust file
  local ini=$TLS_HOME/profiles.ini expected shown
  echo "$BENCH_PASS" | "$QUILLON_TOOL" profile set --ini "$ini" --slot 1 --name tls \
    --address 127.0.0.1 --port "$PORT" --user "$BENCH_USER" --password-stdin --passive --binary \
    --protocol ftpes >/dev/null
  expected=SHA256:$(openssl x509 -in "$WORK/tls/cert.pem" -outform DER |
    openssl dgst -sha256 -binary | base64 | tr -d '=')
  shown=$(QUILLON_HOME=$TLS_HOME "$QUILLON_TOOL" trust --ini "$ini" --slot 1 | grep '^SHA256:')
  [ "$shown" = "$expected" ] || { echo "quillon-tool trust shows $shown, not $expected" >&2; exit 1; }
  QUILLON_HOME=$TLS_HOME "$QUILLON_TOOL" trust --ini "$ini" --slot 1 --fingerprint "$shown" >/dev/null
}
# The TLS version and cipher each client negotiates, from vsftpd's log (a server started
# with the probe's log; one small transfer of each client).
tls_probe() {
  local log=$WORK/vsftpd-tls-probe.log client
  for client in curl lftp quillon; do
    : >"$log"
    reset_dirs
    case $client in
      curl) curl -s "${CURL_OPTS[@]}" -o "$WORK/local/f0000.bin" "$(URL /probe/f0000.bin)" ;;
      lftp) lftp -u "$BENCH_USER,$BENCH_PASS" -p "$PORT" \
        -e "set net:max-retries 1; ${LFTP_SET}get /probe/f0000.bin -o $WORK/local/; quit" 127.0.0.1 ;;
      quillon) $(Q --lanes 1 --download /probe "$WORK/local") >/dev/null ;;
    esac
    sleep 0.5  # the session's process writes its lines as it ends
    echo "   $client: $(grep -o 'SSL version: [^,]*, SSL cipher: [^,]*' "$log" | sort | uniq -c |
      awk '{$1 = $1 " x"; print}' | paste -sd';')"
  done
}

if has_case engine; then
  echo "== cipher figures"
  # The reference: the cipher benchmark (streaming blob of "QVR4" widths) on the path the
  # programs take: the AES instructions where they run, the tables otherwise.
  read -r CIPHER_ENC CIPHER_DEC < <("$CIPHER_BENCH" --benchmark_format=json \
    --benchmark_filter='BM_(En|De)crypt/qvr4' 2>/dev/null |
    python3 -c '
  import json, sys
  runs = {b["name"]: b["bytes_per_second"] / 1048576 for b in json.load(sys.stdin)["benchmarks"]
          if not b.get("error_occurred")}
  def pick(kind):
      return runs.get("BM_%s/qvr4_hardware" % kind, runs["BM_%s/qvr4_table" % kind])
  print("%.1f %.1f" % (pick("Encrypt"), pick("Decrypt")))')
  echo "   cipher benchmark: encrypt $CIPHER_ENC MiB/s, decrypt $CIPHER_DEC MiB/s"
  # For information: the file crypter's streaming forms on one thread, no network.
  read -r FILE_ENC FILE_DEC < <("$CLIENT" --cipher "$WORK/data/big.bin" "$KEY" | tail -1)
  echo "   file crypter, 1 GiB from the page cache: encrypt $FILE_ENC MiB/s, decrypt $FILE_DEC MiB/s"
fi

if has_case engine || has_case task; then
  for server in $SERVERS; do
    start_server "$server"
    echo
    echo "== $server on 127.0.0.1:$PORT"
    if has_case engine; then engine_cases; fi
    if has_case task; then task_cases; fi
    stop_server
    empty_trash
    drain
  done
fi

if has_case tls; then
  server=vsftpd-tls
  tls_setup
  start_server "$server" probe
  echo
  echo "== $server (explicit FTP over TLS) on 127.0.0.1:$PORT"
  echo "   negotiated, as vsftpd logs them:"
  tls_pin
  tls_probe
  stop_server
  start_server "$server"
  big_file_cases
  small_file_cases
  stop_server
  empty_trash
  drain
fi

echo
[ $FAILED -eq 0 ] && echo "all targets met" || echo "some targets missed"
exit $FAILED
