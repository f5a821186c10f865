#!/usr/bin/env bash
# Backup runner benchmarks, each next to a peer measured in the same run:
#  1. a folder task over the mixed data set (files from /usr, as
#     bench/archive uses), run through the controller, against Info-ZIP
#     zip -r -6 of the same folder (target: at most 1.1 times zip's time);
#  2. the upload of a stored archive by an FTP task, with the program's main
#     window taking every per-block progress report and the events handed on
#     (offscreen when there is no display), against curl -T of the same file
#     to the same loopback FTP server (target: at least 0.8 of curl's
#     throughput). curl and the task alternate, one of each per round; each
#     round gives a ratio, and the best and the median of the rounds are
#     printed with the CPU time of the client and of the server. Before
#     each transfer the same 1 GiB copy is made and synced (the task's
#     temporary archive, or an unused copy for curl). The task's
#     time runs from the first byte to the removal of the temporary archive;
#     curl's includes its start and log-in.
#
# How to run (from the repository root, after building run_bench):
#   bench/run/run.sh                          # 300 MB folder task, 1 GiB upload
#   MIXED_MB=100 UPLOAD_MB=256 bench/run/run.sh   # a quick, small try
#   PARTS=upload bench/run/run.sh             # the upload alone
#   PARTS=sftp bench/run/run.sh               # the SFTP upload (512 MiB, SFTP_MB=n) against sftp
#   PARTS="ftps s3 webdav" bench/run/run.sh   # FTPS (vsftpd, root only), S3 (s3rver) and WebDAV (Apache) uploads
#                                             # (512 MiB, PEER_MB=n) against curl -T
# Optional: RUN_BENCH=path/to/run_bench, ROUNDS=n (folder task: best of n,
# default 2), UPLOAD_ROUNDS=n (default 5).
set -euo pipefail

MIXED_MB="${MIXED_MB:-300}"
UPLOAD_MB="${UPLOAD_MB:-1024}"
ROUNDS="${ROUNDS:-2}"
UPLOAD_ROUNDS="${UPLOAD_ROUNDS:-5}"
PARTS="${PARTS:-folder upload sftp}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
bench="${RUN_BENCH:-}"
if [ -z "$bench" ]; then
  for candidate in "$here/build/bench/run/run_bench" "$here/build-run/bench/run/run_bench"; do
    [ -x "$candidate" ] && bench="$candidate" && break
  done
fi
[ -x "${bench:-}" ] || { echo "run_bench not found: build it or set RUN_BENCH" >&2; exit 2; }
command -v zip >/dev/null || { echo "Info-ZIP zip is needed" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/arkwell-run-bench-XXXXXX")"
server_pid=""
cleanup() {
  exec 3>&- 4>&- 5>&- 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Nothing of the user's is read or written: the program's folders point here.
export ARKWELL_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/data" "$work/config" "$work/tmp" "$work/out" "$work/mixed" "$work/ftp/up"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.3f", a / b }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
make_archive() {  # path, MiB: a stored ZIP of random bytes, as the program checks what it sends
  mkdir -p "$work/big"
  head -c $(($2 * 1024 * 1024)) /dev/urandom > "$work/big/payload.bin"
  (cd "$work/big" && zip -q -0 -j "$1" payload.bin)
  rm -rf "$work/big"
}

printf '[General]\r\nTempDir=%s/tmp/\r\n' "$work" > "$work/data/settings.ini"

if [[ " $PARTS " == *" folder "* ]]; then
  echo "Building the data set: ${MIXED_MB} MB of files from /usr"
  limit=$((MIXED_MB * 1000 * 1000))
  find /usr/share /usr/lib /usr/bin -type f -readable -size -50M -printf '%s\t%p\n' 2>/dev/null | sort -k2 |
    awk -F'\t' -v lim="$limit" '{ if (t + $1 > lim) exit; t += $1; print $2 }' |
    xargs -d '\n' cp --parents -t "$work/mixed" 2>/dev/null || true
  du -sh "$work/mixed" | sed 's/^/  /'
  find "$work/mixed" -type f -print0 | xargs -0 cat > /dev/null

  echo
  echo "1. Folder task through the controller vs zip -r -6 (best of $ROUNDS)"
  ark_best="" zip_best=""
  for _ in $(seq "$ROUNDS"); do
    rm -f "$work/out/z.zip"
    t0=$(now); (cd / && zip -q -r -X -6 "$work/out/z.zip" "${work#/}/mixed"); t1=$(now)
    zip_best=$(best "$(elapsed "$t0" "$t1")" "$zip_best")
    rm -f "$work/out/Bench.zip" "$work/data/Base.dat"
    s=$("$bench" folder "$work/data" "$work/mixed" "$work/out" | awk '/^seconds/ { print $2 }')
    ark_best=$(best "$s" "$ark_best")
  done
  printf '  arkwell %ss  zip %ss  time ratio %s (target <= 1.1)\n' "$ark_best" "$zip_best" "$(ratio "$ark_best" "$zip_best")"
  printf '  sizes: arkwell %s bytes, zip %s bytes\n' "$(stat -c %s "$work/out/Bench.zip")" "$(stat -c %s "$work/out/z.zip")"
  rm -rf "$work/out"/* "$work/mixed"

fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
if [[ " $PARTS " == *" upload "* ]]; then
echo
echo "2. Upload of a ${UPLOAD_MB} MiB archive: FTP task with its window vs curl -T, same loopback server ($UPLOAD_ROUNDS rounds)"
mkdir -p "$work/big"
head -c $((UPLOAD_MB * 1024 * 1024)) /dev/urandom > "$work/big/payload.bin"
(cd "$work/big" && zip -q -0 -j "$work/Upload.zip" payload.bin)
rm -rf "$work/big"
bytes=$(stat -c %s "$work/Upload.zip")

mkfifo "$work/server.ctl"
/usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$work/ftp" --user bench --password bench-pw \
  < "$work/server.ctl" > "$work/server.port" &
server_pid=$!
exec 3> "$work/server.ctl"
for _ in $(seq 100); do grep -q '^PORT ' "$work/server.port" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^PORT/ { print $2 }' "$work/server.port")
[ -n "$port" ] || { echo "the FTP server did not start" >&2; exit 1; }
cat >> "$work/data/settings.ini" <<INI
[FTP]
Host=127.0.0.1
Port=$port
User=bench
Password=bench-pw
Path=up
Passive=1
INI

# CPU seconds (user + system) the server has used so far.
server_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$server_pid/stat"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The window needs a screen; without one it is drawn offscreen.
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

echo "  round  curl s (cpu, server cpu)  arkwell s (cpu, server cpu)  ratio"
ratios="" ark_best="" curl_best="" updates=0
for round in $(seq "$UPLOAD_ROUNDS"); do
  # Both transfers start from the same state: the task needs its archive
  # copied into the temporary folder just before it runs, so curl's turn
  # makes the same copy (unused). On this machine the copy, its read and the
  # sync change how much kernel time the server then spends writing the
  # upload by up to twice; without the copy curl alone was spared that.
  rm -f "$work/ftp/up/Upload.zip" "$work/tmp/Scratch.zip"
  cp "$work/Upload.zip" "$work/tmp/Scratch.zip"
  cat "$work/tmp/Scratch.zip" > /dev/null
  # Each transfer starts with nothing left to write back from the one before
  # (or from the copy), which would slow the server's writes.
  sync
  s0=$(server_cpu)
  t0=$(now)
  curl_cpu=$( { TIMEFORMAT='%U %S'; time curl -s -S -T "$work/Upload.zip" --user bench:bench-pw \
    "ftp://127.0.0.1:$port/up/Upload.zip"; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }')
  t1=$(now)
  curl_s=$(elapsed "$t0" "$t1")
  curl_server=$(awk -v a="$s0" -v b="$(server_cpu)" 'BEGIN { printf "%.2f", b - a }')
  cmp -s "$work/Upload.zip" "$work/ftp/up/Upload.zip" || { echo "curl's upload differs" >&2; exit 1; }

  rm -f "$work/ftp/up/Upload.zip" "$work/data/Base.dat" "$work/tmp/Scratch.zip"
  cp "$work/Upload.zip" "$work/tmp/Upload.zip"
  cat "$work/tmp/Upload.zip" > /dev/null
  sync
  s0=$(server_cpu)
  read -r _ s _ sent _ updates _ ark_cpu < <("$bench" ftp "$work/data" Upload window 2>/dev/null)
  ark_server=$(awk -v a="$s0" -v b="$(server_cpu)" 'BEGIN { printf "%.2f", b - a }')
  [ "$sent" = "$bytes" ] || { echo "the task sent $sent of $bytes bytes" >&2; exit 1; }
  cmp -s "$work/Upload.zip" "$work/ftp/up/Upload.zip" || { echo "the task's upload differs" >&2; exit 1; }

  r=$(ratio "$curl_s" "$s")
  ratios="$ratios$r"$'\n'
  curl_best=$(best "$curl_s" "$curl_best")
  ark_best=$(best "$s" "$ark_best")
  printf '  %5s  %6s (%s, %s)  %6s (%.2f, %s)  %s\n' "$round" "$curl_s" "$curl_cpu" "$curl_server" "$s" "$ark_cpu" \
    "$ark_server" "$r"
done
ark_mbs=$(awk -v b="$bytes" -v s="$ark_best" 'BEGIN { printf "%.1f", b / s / 1048576 }')
curl_mbs=$(awk -v b="$bytes" -v s="$curl_best" 'BEGIN { printf "%.1f", b / s / 1048576 }')
printf '  fastest: arkwell %ss (%s MiB/s, %s progress updates)  curl %ss (%s MiB/s)\n' \
  "$ark_best" "$ark_mbs" "$updates" "$curl_best" "$curl_mbs"
printf '  throughput ratio arkwell/curl per round: best %s, median %s (target >= 0.8)\n' \
  "$(printf '%s' "$ratios" | sort -g | tail -n 1)" "$(printf '%s' "$ratios" | median)"
fi

# 3. SFTP: the upload of a ${SFTP_MB:-512} MiB archive by an SFTP task against
# OpenSSH's sftp put of the same file to the same sshd (started here on a
# free loopback port with a host key and a user key of this run), in
# alternating rounds; the ratio is sftp's time over the task's (target >= 0.9).
if [[ " $PARTS " == *" sftp "* ]]; then
  SFTP_MB="${SFTP_MB:-512}"
  command -v /usr/sbin/sshd >/dev/null || { echo "openssh-server is needed" >&2; exit 2; }
  echo
  echo "3. SFTP upload of a ${SFTP_MB} MiB archive: SFTP task vs sftp put, same loopback sshd ($UPLOAD_ROUNDS rounds)"
  ssh="$work/ssh"
  mkdir -p "$ssh" "$work/sftp"
  for key in host_key user_key; do ssh-keygen -q -t ed25519 -N "" -f "$ssh/$key"; done
  cp "$ssh/user_key.pub" "$ssh/authorized_keys"
  [ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
  cat > "$ssh/sshd_config.in" <<CONF
Port {port}
ListenAddress 127.0.0.1
HostKey $ssh/host_key
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
LogLevel ERROR
CONF
  mkfifo "$work/sshd.ctl"
  /usr/bin/python3 "$here/tests/peers/daemon_peer.py" --template "$ssh/sshd_config.in" --config "$ssh/sshd_config" \
    -- /usr/sbin/sshd -D -e -f "$ssh/sshd_config" < "$work/sshd.ctl" > "$work/sshd.port" &
  exec 4> "$work/sshd.ctl"
  for _ in $(seq 100); do grep -q '^PORT ' "$work/sshd.port" 2>/dev/null && break; sleep 0.1; done
  sport=$(awk '/^PORT/ { print $2 }' "$work/sshd.port")
  [ -n "$sport" ] || { echo "sshd did not start" >&2; exit 1; }
  printf '[127.0.0.1]:%s %s\n' "$sport" "$(cut -d' ' -f1,2 "$ssh/host_key.pub")" > "$work/data/known_hosts"
  make_archive "$work/Sftp.zip" "$SFTP_MB"
  sbytes=$(stat -c %s "$work/Sftp.zip")
  user="$(id -un)"
  printf '[General]\r\nTempDir=%s/tmp/\r\n[FTP]\r\nProtocol=sftp\r\nHost=127.0.0.1\r\nPort=%s\r\nUser=%s\r\nPassword=\r\nKeyFile=%s\r\nPath=%s\r\n' \
    "$work" "$sport" "$user" "$ssh/user_key" "$work/sftp" > "$work/data/settings.ini"
  sratios="" scpu=""
  for round in $(seq "$UPLOAD_ROUNDS"); do
    rm -f "$work/sftp/Sftp.zip"
    sync
    t0=$(now)
    # sftp's CPU time includes the ssh it runs for the connection.
    peer_cpu=$( { TIMEFORMAT='%U %S'; time sftp -q -b - -i "$ssh/user_key" -P "$sport" \
      -o UserKnownHostsFile="$work/data/known_hosts" -o StrictHostKeyChecking=yes "$user@127.0.0.1" \
      <<< "put $work/Sftp.zip $work/sftp/Sftp.zip" >/dev/null; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }')
    t1=$(now)
    peer_s=$(elapsed "$t0" "$t1")
    cmp -s "$work/Sftp.zip" "$work/sftp/Sftp.zip" || { echo "sftp's upload differs" >&2; exit 1; }
    rm -f "$work/sftp/Sftp.zip" "$work/data/Base.dat"
    cp "$work/Sftp.zip" "$work/tmp/Sftp.zip"
    sync
    read -r _ s _ sent _ _ _ ark_cpu < <("$bench" ftp "$work/data" Sftp window 2>/dev/null)
    [ "$sent" = "$sbytes" ] || { echo "the task sent $sent of $sbytes bytes" >&2; exit 1; }
    cmp -s "$work/Sftp.zip" "$work/sftp/Sftp.zip" || { echo "the task's upload differs" >&2; exit 1; }
    r=$(ratio "$peer_s" "$s")
    c=$(ratio "$peer_cpu" "$ark_cpu")
    sratios="$sratios$r"$'\n'
    scpu="$scpu$c"$'\n'
    printf '  round %s: sftp %ss (cpu %s)  arkwell %ss (cpu %.2f)  ratio %s, cpu ratio %s\n' "$round" "$peer_s" \
      "$peer_cpu" "$s" "$ark_cpu" "$r" "$c"
  done
  printf '  throughput ratio arkwell/sftp per round: best %s, median %s (target >= 0.9); cpu ratio sftp/arkwell median %s; load %s\n' \
    "$(printf '%s' "$sratios" | sort -g | tail -n 1)" "$(printf '%s' "$sratios" | median)" \
    "$(printf '%s' "$scpu" | median)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  exec 4>&-
fi

# 4. FTPS and S3: the upload of a ${PEER_MB:-512} MiB archive by a task against
# curl -T of the same file to the same server, in alternating rounds; the
# ratio is curl's time over the task's (target >= 0.9). FTPS: vsftpd with
# TLS and a throwaway certificate (pinned for the task; curl is told -k),
# anonymous uploads, passive. S3: s3rver (./test.sh installs it into
# build/s3rver) with the bucket "backups"; curl sends one signed PUT, the
# task its parts of 16 MiB.
peer_rounds() {  # name, stored path, the peer's command (curl and its arguments)...
  local name="$1" stored="$2"
  shift 2
  local pbytes pratios="" pcpu="" r c peer_s peer_cpu s sent ark_cpu label="${PEER_LABEL:-curl}"
  pbytes=$(stat -c %s "$work/$name.zip")
  for round in $(seq "$UPLOAD_ROUNDS"); do
    rm -f "$stored"
    sync
    t0=$(now)
    peer_cpu=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }')
    t1=$(now)
    peer_s=$(elapsed "$t0" "$t1")
    cmp -s "$work/$name.zip" "$stored" || { echo "the peer's upload differs" >&2; exit 1; }
    rm -f "$stored" "$work/data/Base.dat"
    cp "$work/$name.zip" "$work/tmp/$name.zip"
    sync
    "$bench" ftp "$work/data" "$name" window > "$work/$name.out" 2> "$work/$name.err" || true
    read -r _ s _ sent _ _ _ ark_cpu < "$work/$name.out" || { echo "the task failed:" >&2; tail -n 20 "$work/$name.err" >&2; exit 1; }
    [ "$sent" = "$pbytes" ] || { echo "the task sent $sent of $pbytes bytes" >&2; exit 1; }
    cmp -s "$work/$name.zip" "$stored" || { echo "the task's upload differs" >&2; exit 1; }
    r=$(ratio "$peer_s" "$s")
    c=$(ratio "$peer_cpu" "$ark_cpu")
    pratios="$pratios$r"$'\n'
    pcpu="$pcpu$c"$'\n'
    printf '  round %s: %s %ss (cpu %s)  arkwell %ss (cpu %.2f)  ratio %s, cpu ratio %s\n' "$round" "$label" "$peer_s" \
      "$peer_cpu" "$s" "$ark_cpu" "$r" "$c"
  done
  printf '  throughput ratio arkwell/%s per round: best %s, median %s (target >= 0.9); cpu ratio %s/arkwell median %s; load %s\n' \
    "$label" "$(printf '%s' "$pratios" | sort -g | tail -n 1)" "$(printf '%s' "$pratios" | median)" "$label" \
    "$(printf '%s' "$pcpu" | median)" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

start_daemon() {  # control fifo, port file, fd, daemon_peer.py arguments...
  local ctl="$1" portfile="$2"
  shift 2
  mkfifo "$ctl"
  /usr/bin/python3 "$here/tests/peers/daemon_peer.py" "$@" < "$ctl" > "$portfile" &
}

PEER_MB="${PEER_MB:-512}"
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
if [[ " $PARTS " == *" ftps "* ]]; then
  [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/vsftpd ] || { echo "FTPS needs vsftpd and root" >&2; exit 2; }
  echo
  echo "4a. FTPS upload of a ${PEER_MB} MiB archive: FTPS task vs curl -T, same loopback vsftpd ($UPLOAD_ROUNDS rounds)"
  f="$work/ftps"
  mkdir -p "$f/anon/files" /var/run/vsftpd/empty
  chmod 755 "$work" "$f" "$f/anon"
  chown ftp "$f/anon/files"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout "$f/key.pem" -out "$f/cert.pem" 2>/dev/null
  pin="sha256//$(openssl x509 -in "$f/cert.pem" -noout -pubkey | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64)"
  cat > "$f/vsftpd.conf.in" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
no_anon_password=YES
anon_root=$f/anon
ssl_enable=YES
allow_anon_ssl=YES
force_anon_data_ssl=YES
force_anon_logins_ssl=YES
require_ssl_reuse=NO
rsa_cert_file=$f/cert.pem
rsa_private_key_file=$f/key.pem
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
syslog_enable=NO
xferlog_enable=NO
pasv_enable=YES
secure_chroot_dir=/var/run/vsftpd/empty
CONF
  start_daemon "$work/vsftpd.ctl" "$work/vsftpd.port" --template "$f/vsftpd.conf.in" --config "$f/vsftpd.conf" \
    -- /usr/sbin/vsftpd "$f/vsftpd.conf"
  exec 5> "$work/vsftpd.ctl"
  for _ in $(seq 300); do grep -q '^PORT ' "$work/vsftpd.port" 2>/dev/null && break; sleep 0.1; done
  fport=$(awk '/^PORT/ { print $2 }' "$work/vsftpd.port")
  [ -n "$fport" ] || { echo "vsftpd did not start" >&2; exit 1; }
  printf '127.0.0.1:%s %s\n' "$fport" "$pin" > "$work/data/pinned_certificates"
  make_archive "$work/Ftps.zip" "$PEER_MB"
  printf '[General]\r\nTempDir=%s/tmp/\r\n[FTP]\r\nProtocol=ftps\r\nHost=127.0.0.1\r\nPort=%s\r\nUser=anonymous\r\nPassword=bench@example.org\r\nPath=files\r\nPassive=1\r\n' \
    "$work" "$fport" > "$work/data/settings.ini"
  peer_rounds Ftps "$f/anon/files/Ftps.zip" curl -sSf -k --ssl-reqd -u anonymous:bench@example.org -T "$work/Ftps.zip" \
    "ftp://127.0.0.1:$fport/files/Ftps.zip"
  exec 5>&-
  rm -f "$work/Ftps.zip"
fi

# The task's part size for archives above its multipart threshold.
S3_PART_MB="${S3_PART_MB:-16}"
s3_curl_multipart() {  # object URL: the parts in $work/s3parts, in order
  local url="$1" sign=(-sSf --aws-sigv4 aws:amz:us-east-1:s3 -u S3RVER:S3RVER) id request="" n=0 pairs=() tag
  id=$(curl "${sign[@]}" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" -X POST "$url?uploads=" |
    sed -n 's:.*<UploadId>\(.*\)</UploadId>.*:\1:p')
  for part in "$work"/s3parts/part.*; do
    n=$((n + 1))
    pairs+=(-T "$part" "$url?partNumber=$n&uploadId=$id")
  done
  curl "${sign[@]}" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" -D "$work/s3parts/headers" -o /dev/null "${pairs[@]}"
  n=0
  while read -r tag; do
    n=$((n + 1))
    request="$request<Part><PartNumber>$n</PartNumber><ETag>$tag</ETag></Part>"
  done < <(tr -d '\r' < "$work/s3parts/headers" | awk -F': ' 'tolower($1) == "etag" { print $2 }')
  request="<CompleteMultipartUpload>$request</CompleteMultipartUpload>"
  curl "${sign[@]}" -H "x-amz-content-sha256: $(printf '%s' "$request" | sha256sum | cut -d' ' -f1)" \
    -H "Content-Type: application/xml" --data-binary "$request" "$url?uploadId=$id" | grep -q CompleteMultipartUploadResult
}

if [[ " $PARTS " == *" s3 "* ]]; then
  s3rver="${S3RVER:-$here/build/s3rver/node_modules/.bin/s3rver}"
  [ -x "$s3rver" ] || { echo "s3rver is needed (./test.sh installs it into build/s3rver; or set S3RVER)" >&2; exit 2; }
  echo
  echo "4b. S3 upload of a ${PEER_MB} MiB archive: S3 task vs curl -T, same loopback s3rver ($UPLOAD_ROUNDS rounds)"
  mkdir -p "$work/s3"
  start_daemon "$work/s3.ctl" "$work/s3.port" -- /usr/bin/env NODE_OPTIONS=--openssl-legacy-provider "$s3rver" \
    --directory "$work/s3" --address 127.0.0.1 --port "{port}" --configure-bucket backups --silent
  exec 5> "$work/s3.ctl"
  for _ in $(seq 600); do grep -q '^PORT ' "$work/s3.port" 2>/dev/null && break; sleep 0.1; done
  s3port=$(awk '/^PORT/ { print $2 }' "$work/s3.port")
  [ -n "$s3port" ] || { echo "s3rver did not start" >&2; exit 1; }
  make_archive "$work/S3.zip" "$PEER_MB"
  printf '[General]\r\nTempDir=%s/tmp/\r\n[FTP]\r\nProtocol=s3\r\nHost=127.0.0.1\r\nPort=%s\r\nUser=S3RVER\r\nPassword=S3RVER\r\nPath=backups/bench\r\nTls=0\r\n' \
    "$work" "$s3port" > "$work/data/settings.ini"
  peer_rounds S3 "$work/s3/backups/bench/S3.zip._S3rver_object" curl -sSf --aws-sigv4 aws:amz:us-east-1:s3 -u S3RVER:S3RVER \
    -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" -T "$work/S3.zip" "http://127.0.0.1:$s3port/backups/bench/S3.zip"
  # The same protocol from curl: the task must send an archive this large in
  # parts, and s3rver joins them at the end by copying every byte again,
  # which a single PUT does not pay. Here curl sends the same parts (cut
  # beforehand, not timed) over one connection, and completes the upload.
  echo "  the same multipart upload (parts of ${S3_PART_MB} MiB, as the task's) from curl:"
  mkdir -p "$work/s3parts"
  split -b "${S3_PART_MB}M" -d -a 4 "$work/S3.zip" "$work/s3parts/part."
  PEER_LABEL="curl-parts" peer_rounds S3 "$work/s3/backups/bench/S3.zip._S3rver_object" s3_curl_multipart \
    "http://127.0.0.1:$s3port/backups/bench/S3.zip"
  rm -rf "$work/s3parts"
  exec 5>&-
  rm -f "$work/S3.zip"
fi

# 4c. WebDAV: Apache 2 with mod_dav (Basic authentication from a file of this
# run) on a free loopback port; curl -T sends one PUT of the file, the task
# its PUT of "WebDav.zip.part" and the MOVE over "WebDav.zip".
if [[ " $PARTS " == *" webdav "* ]]; then
  [ -x /usr/sbin/apache2 ] || { echo "WebDAV needs apache2" >&2; exit 2; }
  echo
  echo "4c. WebDAV upload of a ${PEER_MB} MiB archive: WebDAV task vs curl -T, same loopback Apache ($UPLOAD_ROUNDS rounds)"
  d="$work/dav"
  mkdir -p "$d/www/backups" "$d/lock" "$d/run"
  apache_user=""
  if [ "$(id -u)" -eq 0 ]; then
    # Apache serves as www-data: it must reach the folders and write the share.
    apache_user=$'User www-data\nGroup www-data'
    chmod 755 "$work" "$d" "$d/www"
    chown www-data: "$d/www/backups" "$d/lock" "$d/run"
  fi
  printf 'bench:{SHA}%s\n' "$(printf '%s' bench-pw | openssl dgst -sha1 -binary | base64)" > "$d/htpasswd"
  chmod 644 "$d/htpasswd"
  {
    printf 'ServerRoot "%s"\nServerName 127.0.0.1\nListen 127.0.0.1:{port}\nPidFile %s/run/httpd.pid\n' "$d" "$d"
    printf 'ErrorLog %s/error.log\nLogLevel warn\n' "$d"
    for module in mpm_prefork authz_core authz_user authn_core authn_file auth_basic dav dav_fs; do
      printf 'LoadModule %s_module /usr/lib/apache2/modules/mod_%s.so\n' "$module" "$module"
    done
    printf 'StartServers 2\nMinSpareServers 1\nMaxSpareServers 4\n%s\n' "$apache_user"
    printf 'DavLockDB %s/lock/davlock\nDocumentRoot %s/www\n' "$d" "$d"
    printf '<Directory %s/www/backups>\n  Dav On\n  AuthType Basic\n  AuthName bench\n' "$d"
    printf '  AuthBasicProvider file\n  AuthUserFile %s/htpasswd\n  Require valid-user\n</Directory>\n' "$d"
  } > "$d/httpd.conf.in"
  start_daemon "$work/dav.ctl" "$work/dav.port" --template "$d/httpd.conf.in" --config "$d/httpd.conf" \
    -- /usr/sbin/apache2 -f "$d/httpd.conf" -DFOREGROUND
  exec 5> "$work/dav.ctl"
  for _ in $(seq 300); do grep -q '^PORT ' "$work/dav.port" 2>/dev/null && break; sleep 0.1; done
  dport=$(awk '/^PORT/ { print $2 }' "$work/dav.port")
  [ -n "$dport" ] || { echo "apache2 did not start" >&2; cat "$d/error.log" >&2 2>/dev/null; exit 1; }
  make_archive "$work/WebDav.zip" "$PEER_MB"
  printf '[General]\r\nTempDir=%s/tmp/\r\n[FTP]\r\nProtocol=webdav\r\nHost=127.0.0.1\r\nPort=%s\r\nUser=bench\r\nPassword=bench-pw\r\nPath=backups\r\nTls=0\r\n' \
    "$work" "$dport" > "$work/data/settings.ini"
  peer_rounds WebDav "$d/www/backups/WebDav.zip" curl -sSf -u bench:bench-pw -T "$work/WebDav.zip" \
    "http://127.0.0.1:$dport/backups/WebDav.zip"
  exec 5>&-
  rm -f "$work/WebDav.zip"
fi
