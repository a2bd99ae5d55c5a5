#!/usr/bin/env bash
# One option of scripts/demo, tried as a user would: demo_test.sh CASE.
# The build tree comes from $MERROWIND_RELEASE_BUILD and the voice data is
# the committed set (tests/scripts/CMakeLists.txt). Test audio is
# espeak-ng speech converted by sox. Exit 77 skips a case the machine
# cannot run.
set -euo pipefail
src=${MERROWIND_SOURCE_DIR:?}
demo="$src/scripts/demo"
case_name=${1:?}
t=$(mktemp -d /tmp/mwdemotest.XXXXXX)
demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill -- "-$demo_pid" 2>/dev/null || true
  rm -rf "$t"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- demo output" >&2
  cat "$t/out" >&2 2>/dev/null || true
  exit 1
}

# Runs the demo with ARGS to its end (stdin from $t/in when present);
# sets status.
run_demo() {
  status=0
  local in=/dev/null
  [ -f "$t/in" ] && in="$t/in"
  timeout 240 "$demo" "$@" < "$in" > "$t/out" 2>&1 || status=$?
  [ "$status" != 124 ] || fail "the demo did not end within 240 s"
}

# The lines saying what the microphone heard, in order, as quoted texts.
# Waits until the service (started again by --keep) owns its bus name.
wait_for_service() {  # BUS_ADDRESS
  for _ in $(seq 1200); do
    DBUS_SESSION_BUS_ADDRESS=$1 gdbus call --session --dest org.freedesktop.DBus \
      --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner com.orvel.merrowind 2>/dev/null |
      grep -q true && return 0
    sleep 0.1
  done
}
# Starts the demo with --keep and ARGS in its own process group and waits
# until it tells what happens next (it then has its bus and service).
start_kept_demo() {
  setsid "$demo" --keep "$@" > "$t/out" 2>&1 < /dev/null &
  demo_pid=$!
  for _ in $(seq 1200); do
    grep -q '^What happens is told here' "$t/out" && return 0
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended"
    sleep 0.1
  done
}
heard() { sed -n 's/^The service listens; the microphone hears \(.*\)\.$/\1/p' "$t/out"; }

# Every line of WANT is the line of the same place in GOT; GOT has at least one.
prefix_of() {
  local got=$1 want=$2
  [ -n "$got" ] || return 1
  [ "$(head -n "$(wc -l <<< "$got")" <<< "$want")" = "$got" ]
}

# The espeak-ng voice the reduced set was trained on first.
voice=$(grep -v '^#' "$src/tools/brevit_train/data/voices.txt" | awk 'NF { print $1; exit }')

speech() {  # TEXT OUT: 8 kHz mono WAV
  espeak-ng -v "$voice" -w "$t/espeak.wav" "$1"
  sox "$t/espeak.wav" -D -r 8000 -b 16 -e signed-integer -c 1 "$2"
}

case "$case_name" in
help)
  # --help tells every option the demo takes; a wrong command line names
  # what is wrong before the usage, with status 2.
  run_demo --help
  [ "$status" = 0 ] || fail "--help: exit status $status"
  options=$(sed -n 's/^ *\(-h|\)\{0,1\}\(--[a-z]*\)).*/\2/p' "$demo")
  [ "$(wc -l <<< "$options")" -ge 9 ] || fail "the options found: $options"
  for option in $options; do
    tail -n +2 "$t/out" | grep -qE -- "^  (scripts/demo )?$option( |$)" || fail "--help does not tell $option"
  done
  while IFS='|' read -r args want; do
    read -ra argv <<< "$args"
    run_demo "${argv[@]}"
    [ "$status" = 2 ] || fail "$args: exit status $status"
    [ "$(head -1 "$t/out")" = "$want" ] || fail "$args: $(head -1 "$t/out")"
    grep -q '^usage: scripts/demo ' "$t/out" || fail "$args: no usage"
  done <<'CASES'
--bogus|demo: there is no option --bogus.
--say|demo: --say needs the text to say.
--contacts|demo: --contacts needs a vCard file.
--say call Ann Lee|demo: "Ann" follows no option that takes it (a text of several words goes in quotes: --say "call Ann Lee").
CASES
  # Places the environment names that are wrong: refused before anything
  # is built or written there.
  echo keep > "$t/file"
  status=0
  MERROWIND_RELEASE_BUILD=$t timeout 60 "$demo" --say cancel > "$t/out" 2>&1 < /dev/null || status=$?
  [ "$status" = 2 ] && [ "$(cat "$t/out")" = "demo: $t holds other files and no build tree; MERROWIND_RELEASE_BUILD names a build tree or a new directory." ] ||
    fail "a directory of other files as the build tree: status $status"
  [ ! -e "$t/CMakeCache.txt" ] && [ ! -e "$t/build.ninja" ] || fail "the demo configured a build in $t"
  status=0
  MERROWIND_VOICE_DATA=$t/none timeout 60 "$demo" --say cancel > "$t/out" 2>&1 < /dev/null || status=$?
  [ "$status" = 2 ] && [ "$(cat "$t/out")" = "demo: there is no voice data directory $t/none." ] ||
    fail "a voice data directory that is not there: status $status"
  ;;
default)
  # The demo as the README runs it first: both sessions place the call,
  # every line is a sentence (raw data only with --verbose) and nothing of
  # the demo is left running after it.
  setsid "$demo" > "$t/out" 2>&1 < /dev/null &
  demo_pid=$!
  status=0
  wait "$demo_pid" || status=$?
  [ "$status" = 0 ] || fail "exit status $status"
  left=$(ps -o pid=,stat=,args= -s "$demo_pid" | awk '$2 !~ /^Z/' || true)
  demo_pid=
  [ -z "$left" ] || fail "left behind: $left"
  grep -q '^Both sessions placed the call\.$' "$t/out" || fail "the calls"
  raw=$(grep -nE '[[{]"|"\[|"[a-z_]+":|[^ ]  +[^ ]' "$t/out" || true)
  [ -z "$raw" ] || fail "raw data or ragged text without --verbose: $raw"
  ;;
say)
  # Each text at the next listening, in order; a question waits for the
  # spoken answer while one is left, and is answered on the screen after.
  run_demo --say "call Ann Lee" --say "home"
  [ "$status" = 0 ] || fail "exit status $status"
  got=$(heard)
  prefix_of "$got" $'"call Ann Lee"\n"home"\nsilence\nsilence\nsilence' || fail "heard, in order: $got"
  if grep -q '^The user picks' "$t/out"; then
    home=$(grep -n 'microphone hears "home"' "$t/out" | head -1 | cut -d: -f1 || true)
    pick=$(grep -n '^The user picks' "$t/out" | head -1 | cut -d: -f1)
    [ -n "$home" ] && [ "$pick" -gt "$home" ] || fail "a question was answered on the screen while \"home\" was still to be said"
  fi
  grep -q '^The service ends with status 0\.$' "$t/out" || fail "the service did not end well"
  # Words the session ended before are told, not dropped without a word.
  run_demo --say "cancel" --say "call Ann Lee"
  [ "$status" = 0 ] || fail "--say cancel: exit status $status"
  if [ "$(heard | grep -c '"call Ann Lee"')" = 0 ]; then
    grep -q '^The session ended before these were heard: "call Ann Lee"\.$' "$t/out" || fail "unsaid words are not told"
  else
    ! grep -q '^The session ended before these were heard' "$t/out" || fail "words heard are told as unsaid"
  fi
  # A text that looks like an option is still said; an empty one is silence.
  run_demo --say "-q" --say ""
  [ "$status" = 0 ] || fail "--say -q --say \"\": exit status $status"
  prefix_of "$(heard)" $'"-q"\nsilence' || fail "--say -q --say \"\": heard $(heard)"
  ! grep -q '^The phone application is launched' "$t/out" || fail "silence placed a call"
  ! grep -q "^The service's errors:" "$t/out" || fail "a session that timed out is told as the service's errors"
  ;;
send)
  # A text to a contact with a mobile number goes to the messaging
  # application with that number, told in a sentence; no call is placed.
  run_demo --say "send text Ann Lee"
  [ "$status" = 0 ] || fail "exit status $status"
  if grep -q '^The dialog receives the recognition "send text Ann Lee"' "$t/out"; then
    grep -q '^The messaging application is launched to send a message to 2065550101\.$' "$t/out" ||
      fail "the send did not reach the messaging application"
    grep -q '^The session handed a message to 2065550101 to the messaging application\.$' "$t/out" ||
      fail "the session's end does not tell the send"
  fi
  ! grep -q '^The phone application is launched to call' "$t/out" || fail "a send placed a call"
  grep -q '^The service ends with status 0\.$' "$t/out" || fail "the service did not end well"
  ;;
voice)
  # Any espeak-ng voice; a flite or festival voice when they have one; a
  # name that is no voice is refused in one sentence.
  run_demo --voice en-us+f3 --say "cancel"
  [ "$status" = 0 ] || fail "exit status $status with en-us+f3"
  [ "$(heard | head -1)" = '"cancel"' ] || fail "the first listening did not hear \"cancel\""
  run_demo --voice nosuchvoice --say "cancel"
  [ "$status" = 2 ] || fail "an unknown voice gave status $status"
  [ "$(wc -l < "$t/out")" = 1 ] && grep -q '^demo: no espeak-ng, flite or festival voice is called "nosuchvoice"' "$t/out" ||
    fail "an unknown voice is not refused in one sentence"
  if command -v flite >/dev/null && flite -lv | grep -qw awb_time; then
    # A voice that speaks only the time of day says nothing here.
    run_demo --voice awb_time --say "call Ann Lee"
    [ "$status" = 2 ] || fail "a voice saying nothing: status $status"
    grep -q '^demo: the voice awb_time says nothing for "call Ann Lee"' "$t/out" || fail "a voice saying nothing is not told"
    ! grep -q 'microphone hears' "$t/out" || fail "a voice saying nothing went to the microphone"
  fi
  if command -v flite >/dev/null; then
    run_demo --voice slt --say "cancel"
    [ "$status" = 0 ] || fail "exit status $status with flite's slt"
    [ "$(heard | head -1)" = '"cancel"' ] || fail "flite's voice was not heard"
  fi
  if command -v text2wave >/dev/null && [ -d /usr/share/festival/voices/english/kal_diphone ]; then
    run_demo --voice kal_diphone --say "cancel"
    [ "$status" = 0 ] || fail "exit status $status with festival's kal_diphone"
    [ "$(heard | head -1)" = '"cancel"' ] || fail "festival's voice was not heard"
  fi
  ;;
wav)
  # Recordings in any format sox reads, in order; a file that is no sound
  # is refused.
  speech "call Ann Lee" "$t/a.wav"
  sox "$t/a.wav" -r 44100 -c 2 "$t/call-stereo.wav"
  speech "home" "$t/b.wav"
  sox "$t/b.wav" -r 16000 "$t/home.au"
  run_demo --wav "$t/call-stereo.wav" "$t/home.au"
  [ "$status" = 0 ] || fail "exit status $status"
  prefix_of "$(heard)" $'the recording call-stereo.wav\nthe recording home.au\nsilence\nsilence' ||
    fail "heard, in order: $(heard)"
  # A file that is no sound is refused in one sentence of sox's reason.
  echo "no sound" > "$t/text.wav"
  echo "no sound" > "$t/text.xyz"
  while IFS='|' read -r file why; do
    run_demo --wav "$t/$file"
    [ "$status" = 2 ] || fail "$file, no sound: status $status"
    grep -qxF "demo: sox cannot read the recording $t/$file ($why)." "$t/out" || fail "$file, no sound: not told in a sentence"
  done <<'CASES'
text.wav|WAVE: RIFF header not found
text.xyz|no handler for file extension `xyz'
CASES
  # A recording that is not there, or a directory, is refused before anything starts.
  for missing in "$t/none.wav" "$t"; do
    run_demo --wav "$t/a.wav" "$missing"
    [ "$status" = 2 ] && [ "$(cat "$t/out")" = "demo: cannot read the recording $missing." ] ||
      fail "$missing: status $status"
  done
  ;;
mic)
  # The default capture device, here an ALSA device that replays espeak-ng
  # speech: the service listens to it and the recogniser receives what it
  # replays (silence alone would give no recognition at all).
  speech "call Ann Lee" "$t/call.wav"
  sox "$t/call.wav" -t raw "$t/call.raw" pad 0.3 1.5
  cat > "$t/asound.conf" <<EOF
pcm.!default {
    type file
    slave.pcm { type null }
    file "/dev/null"
    infile "$t/call.raw"
    format "raw"
}
EOF
  ALSA_CONFIG_PATH="$t/asound.conf" setsid "$demo" --mic > "$t/out" 2>&1 < /dev/null &
  demo_pid=$!
  for _ in $(seq 1200); do
    grep -q '^The dialog receives the recognition\|^The recogniser found nothing' "$t/out" && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^The service listens to the microphone: speak now\.$' "$t/out" || fail "the service did not listen to the microphone"
  grep -q '^The dialog receives the recognition' "$t/out" || fail "nothing the device replayed was recognised"
  kill -TERM "$demo_pid"
  wait "$demo_pid" || true
  demo_pid=
  ;;
late_peers)
  # The platform's peers slow to come onto the bus, as on a loaded machine:
  # the service starts only once they are there, so its first requests are
  # answered and the session runs (else its watchdog ends it unheard).
  # The build tree is this one with a peers' program that starts late.
  b=$MERROWIND_RELEASE_BUILD
  mkdir -p "$t/tree/sim"
  for f in CMakeCache.txt src tools resources; do ln -s "$b/$f" "$t/tree/$f"; done
  ln -s "$b/sim/merrowind-vcard" "$t/tree/sim/merrowind-vcard"
  printf '#!/bin/sh\nsleep 3\nexec "%s" "$@"\n' "$b/sim/merrowind-sim" > "$t/tree/sim/merrowind-sim"
  chmod +x "$t/tree/sim/merrowind-sim"
  MERROWIND_RELEASE_BUILD="$t/tree" run_demo --say "call Ann Lee"
  [ "$status" = 0 ] || fail "exit status $status"
  [ "$(heard | head -1)" = '"call Ann Lee"' ] || fail "the session did not listen: $(heard)"
  grep -q '^The service ends with status 0\.$' "$t/out" || fail "the service did not end well"
  ;;
service_fails)
  # A service that ends before it takes its bus name: the demo says how it
  # ended and what its log said (the log goes with the demo's files), fails,
  # and leaves nothing running.
  b=$MERROWIND_RELEASE_BUILD
  mkdir -p "$t/tree/src"
  for f in CMakeCache.txt sim tools resources; do ln -s "$b/$f" "$t/tree/$f"; done
  printf '#!/bin/sh\necho "merrowind: cannot open its settings" >&2\nexit 3\n' > "$t/tree/src/merrowind"
  chmod +x "$t/tree/src/merrowind"
  # The user's own session, and the demo's two scenarios: none is told as
  # started, as the service never was.
  for args in '--say|call Ann Lee' ''; do
    IFS='|' read -ra argv <<< "$args"
    MERROWIND_RELEASE_BUILD="$t/tree" setsid "$demo" "${argv[@]}" > "$t/out" 2>&1 < /dev/null &
    demo_pid=$!
    status=0
    wait "$demo_pid" || status=$?
    left=$(ps -o pid=,stat=,args= -s "$demo_pid" | awk '$2 !~ /^Z/' || true)
    demo_pid=
    [ "$status" = 1 ] || fail "${args:-no options}: exit status $status"
    [ -z "$left" ] || fail "${args:-no options}: left behind: $left"
    grep -q '^demo: the service ended with status 3 before it came onto the bus; its log ends:$' "$t/out" ||
      fail "${args:-no options}: how the service ended is not told"
    grep -q '^    merrowind: cannot open its settings$' "$t/out" || fail "${args:-no options}: the service's log is not shown"
    ! grep -q '^A platform component starts\|^The service ends with status' "$t/out" ||
      fail "${args:-no options}: a session is told as started"
  done
  ;;
spaced_path)
  # A checkout whose path has a blank, as a user's home may: ALSA splits
  # its configuration path there, and the prompts still reach voicedial
  # and the session listens.
  mkdir "$t/with space"
  ln -s "$src" "$t/with space/src"
  status=0
  timeout 240 "$t/with space/src/scripts/demo" --say "call Ann Lee" > "$t/out" 2>&1 < /dev/null || status=$?
  [ "$status" = 0 ] || fail "exit status $status"
  ! grep -q 'snd_pcm_open failed' "$t/out" || fail "the ALSA devices were not found"
  [ "$(heard | head -1)" = '"call Ann Lee"' ] || fail "the session did not listen: $(heard)"
  ;;
hung_service)
  # A service that hangs in a session (stopped here) is stopped by the demo
  # once it gives up on it, instead of the demo waiting for it for ever.
  set +u
  # shellcheck source=/dev/null
  source "$demo"
  set -u
  export ALSA_CONFIG_PATH="$src/alsa/test-asound.conf"
  demo_work=$t demo_voice=en-us
  trap 'demo_teardown; cleanup' EXIT
  demo_prepare > /dev/null
  root="$t/root"
  demo_install "$root"
  demo_bus_up
  demo_sim_up "$root"
  demo_queue_said "call Ann Lee"
  demo_mic_up "$root"
  demo_service_up "$root"
  demo_call com.orvel.merrowind startVoiceCommand '{"source":"demo"}'
  kill -STOP "$demo_service_pid"
  demo_follow "$root" 1 > "$t/out"
  demo_start_limit=1
  demo_service_end >> "$t/out"
  grep -q '^The service did not end within 1 s; the demo stopped it\.$' "$t/out" || fail "the hung service is not told"
  ! kill -0 "$demo_service_pid" 2>/dev/null || fail "the hung service is still there"
  ;;
bench_spaced_path)
  # The session benchmark sources the demo and shares its way to the ALSA
  # devices: from a checkout whose path has a blank, the session hears.
  mkdir "$t/with space"
  ln -s "$src" "$t/with space/src"
  status=0
  timeout 240 "$t/with space/src/scripts/bench-sessions" --voices en-us+m4 --names 1 --keep "$t/keep" \
    > "$t/out" 2>&1 < /dev/null || status=$?
  [ "$status" = 0 ] || fail "exit status $status"
  ! grep -rq 'snd_pcm_open failed' "$t/keep" || fail "the ALSA devices were not found"
  ! grep -q 'heard: no result' "$t/out" || fail "the session heard nothing"
  ;;
read_back)
  # A number read back digit by digit is told in a line or two, not a line
  # a digit and a line a pause.
  run_demo --say "dial 2 0 6 5 5 5 0 1 0 3"
  [ "$status" = 0 ] || fail "exit status $status"
  ! grep -q 'pauses briefly' "$t/out" || fail "the pauses between the digits are told"
  told=$(sed -n '/^The dialog receives the recognition/,$p' "$t/out" | grep -c '^voicedial' || true)
  [ "$told" -le 3 ] || fail "$told lines tell the prompts after the recognition"
  # Prompts played without a pause between them are told apart.
  ! grep -q '^voicedial plays prompts .*: "Calling' "$t/out" || fail "\"Calling\" is told as part of the number"
  ;;
ordered_streams)
  # The phone's replies and the service's log are read as one stream: a
  # reply comes after every log line written before it (the recognition
  # before the question it leads to), a line only once it is whole, and
  # the reading ends with the service.
  set +u
  # shellcheck source=/dev/null
  source "$demo"
  set -u
  printf 'old\nL1\nL2\n' > "$t/log"
  printf 'S1\n' > "$t/sim"
  sleep infinity &
  service=$!
  trap 'kill "$service" 2>/dev/null || true; cleanup' EXIT
  perl -e "$demo_streams" "$t/sim" 1 "$t/log" 5 "$service" > "$t/out" &
  reader=$!
  until grep -q 'S1' "$t/out"; do sleep 0.05; done
  printf 'L3\n' >> "$t/log"
  printf 'S2\nS3 no end' >> "$t/sim"
  until grep -q 'S2' "$t/out"; do sleep 0.05; done
  kill "$service"
  wait "$reader" || fail "the reader: status $?"
  # (An empty "T" line each second lets the reader check its time limit.)
  [ "$(grep -v $'^T\t$' "$t/out")" = "$(printf 'L\tL1\nL\tL2\nS\tS1\nL\tL3\nS\tS2')" ] || fail "the order: $(cat "$t/out")"
  ;;
follow_to_end)
  # What the service wrote before it ended is told, however late the demo
  # reads it: a second's empty line read after the service's end, with the
  # session's last lines still behind it in the feed, ended the reading.
  set +u
  # shellcheck source=/dev/null
  source "$demo"
  set -u
  mkdir "$t/root"
  : > "$t/root/sim.out"
  : > "$t/root/merrowind.log"
  demo_sim_from=1 demo_log_from=1
  demo_sim="$MERROWIND_RELEASE_BUILD/sim/merrowind-sim"
  true &
  demo_service_pid=$!
  wait "$demo_service_pid"
  # The feed as a loaded machine delivers it: the second's line first.
  demo_streams='print "T\t\n"; print "L\t[VR] DvkCe info: recognised nothing\n";'
  demo_follow "$t/root" 0 > "$t/out"
  grep -qx 'The recogniser found nothing it could accept.' "$t/out" || fail "the session's last lines were lost"
  ;;
launch_after_end)
  # The call the service asks for as it ends reaches the peers after its
  # end: it is told, however late the peers take it. The demo read the
  # peers' lines up to the service's end only, and told a session whose
  # call was placed as one that ended without a call.
  set +u
  # shellcheck source=/dev/null
  source "$demo"
  set -u
  demo_work=$t
  root="$t/root"
  mkdir -p "$root/db"
  cp "$src"/sim/data/demo/*.json "$root/db/"
  demo_sim="$MERROWIND_RELEASE_BUILD/sim/merrowind-sim"
  demo_buscall="$MERROWIND_RELEASE_BUILD/tools/buscall"
  trap 'kill -CONT "${sim:-}" 2>/dev/null || true; demo_teardown; cleanup' EXIT
  demo_bus_up
  demo_sim_up "$root" || fail "the peers did not start"
  sim=${demo_pids[-1]}
  : > "$root/merrowind.log"
  demo_log_from=1 demo_sim_from=$(($(stat -c %s "$root/sim.out") + 1))
  # The peers take nothing until the demo has seen the service's end.
  kill -STOP "$sim"
  # The service: it asks for the call and ends without the answer. The
  # call is on its way once the caller takes TERM itself (then it flushes
  # its connection as it ends, as the service does).
  "$demo_buscall" -n 1 com.orvel.applicationManager launch \
    '{"id":"com.orvel.app.phone","params":{"number":"2065550103"}}' > /dev/null 2>&1 &
  demo_service_pid=$!
  until caught=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$demo_service_pid/status" 2>/dev/null) &&
        [ -n "$caught" ] && (( 0x$caught & 0x4000 )); do
    kill -0 "$demo_service_pid" 2>/dev/null || fail "the caller ended before it called"
    sleep 0.05
  done
  kill -TERM "$demo_service_pid"
  wait "$demo_service_pid" || true
  demo_follow "$root" 0 > "$t/out" &
  follower=$!
  # The reader is past the service's end once it asks anything of the bus,
  # or it has ended.
  reader=""
  until ! kill -0 "$follower" 2>/dev/null ||
        { [ -n "$reader" ] && pgrep -P "$reader" > /dev/null; }; do
    reader=$(pgrep -f -- "$root/sim.out" | head -1 || true)
    sleep 0.05
  done
  kill -CONT "$sim"
  wait "$follower" || true
  grep -qx 'The phone application is launched to call 2065550103.' "$t/out" || fail "the call placed as the service ended was not told"
  ;;
closing_errors)
  # A session that ended without a call tells the errors that may say why,
  # not the closing sequence's: a screen that timed out while the service
  # listened leaves the recorder stopping and a sound level with no screen.
  set +u
  # shellcheck source=/dev/null
  source "$demo"
  set -u
  mkdir "$t/root"
  cat > "$t/root/merrowind.log" <<'LOG'
2026-12-15 09:10:00.001 [merrowind] Earlier error: from an earlier service
2026-12-15 09:10:00.040 [merrowind] DvkOemApp error: dvk_notifyExit: failure.  Error was "timed out"
2026-12-15 09:10:00.041 [merrowind] QrvLogSuite error: the session's own failure
2026-12-15 09:10:00.043 [merrowind] QrvLogMT info: doDownChirpAndExit: entered
2026-12-15 09:10:00.044 [merrowind] QrvLogUI error: s_qrVoiceCmdServiceHandler->m_uiSubscription is 0.  command=audioLevel {{"level":0}}
2026-12-15 09:10:00.045 [VR] QrvLogVR error: stopRecorder: recorder is running.  This might be a conflict with stopping the main mediaserver service object
LOG
  demo_log_from=$(($(head -1 "$t/root/merrowind.log" | wc -c) + 1))
  before=$(demo_errors "$t/root" --before-closing | sed 's/^ *[-0-9]* [0-9:.]* //')
  [ "$before" = "$(printf '%s\n%s' '[merrowind] DvkOemApp error: dvk_notifyExit: failure.  Error was "timed out"' \
    '[merrowind] QrvLogSuite error: the session'"'"'s own failure')" ] || fail "before the closing sequence: $before"
  [ "$(demo_errors "$t/root" | wc -l)" = 4 ] || fail "every error since the service started: $(demo_errors "$t/root")"
  # Why a session placed no call: the exit's own line is left out when it
  # says only that the screen timed out, told when it is another failure.
  why=$(demo_no_call_errors "$t/root" | sed 's/^ *[-0-9]* [0-9:.]* //')
  [ "$why" = "[merrowind] QrvLogSuite error: the session's own failure" ] || fail "why no call, after a time-out: $why"
  sed -i 's/Error was "timed out"/Error was "out of memory"/' "$t/root/merrowind.log"
  why=$(demo_no_call_errors "$t/root" | sed 's/^ *[-0-9]* [0-9:.]* //')
  [ "$why" = "$(printf '%s\n%s' '[merrowind] DvkOemApp error: dvk_notifyExit: failure.  Error was "out of memory"' \
    '[merrowind] QrvLogSuite error: the session'"'"'s own failure')" ] || fail "why no call, after a failure: $why"
  ;;
no_mic)
  # No capture device: one sentence, status 2, no ALSA messages, at once.
  printf 'pcm.!default {\n    type hw\n    card 99\n}\n' > "$t/asound.conf"
  status=0
  ALSA_CONFIG_PATH="$t/asound.conf" timeout 120 "$demo" --mic > "$t/out" 2>&1 < /dev/null || status=$?
  [ "$status" = 2 ] || fail "status $status"
  [ "$(wc -l < "$t/out")" = 1 ] && grep -q '^demo: --mic needs a capture device' "$t/out" || fail "not one sentence"
  ;;
fresh_machine)
  # On a fresh machine the demo installs its packages before it asks for a
  # voice or the capture device they bring, and only then refuses one. A
  # checkout of the demo alone stands for it: its package install puts a
  # flite that has the voice asked for and an arecord that opens a device
  # on the path, and its release build stops the run there.
  mkdir -p "$t/tree/scripts" "$t/bin"
  cp "$demo" "$t/tree/scripts/demo"
  ln -s "$src/data" "$t/tree/data"
  cat > "$t/tree/scripts/install-deps" <<'EOF'
printf '#!/bin/sh\n[ "$1" = -lv ] && echo "Voices available: kal freshvoice"\nexit 0\n' > "$FRESH_BIN/flite"
printf '#!/bin/sh\nexit 0\n' > "$FRESH_BIN/arecord"
chmod +x "$FRESH_BIN/flite" "$FRESH_BIN/arecord"
EOF
  printf 'echo "the release build starts"\nexit 1\n' > "$t/tree/scripts/build-release"
  while IFS='|' read -r option arg; do
    rm -f "$t/bin/flite" "$t/bin/arecord"
    (unset MERROWIND_RELEASE_BUILD; FRESH_BIN="$t/bin" PATH="$t/bin:$PATH" ALSA_CONFIG_PATH=/dev/null \
      timeout 120 "$t/tree/scripts/demo" "$option" ${arg:+"$arg"} > "$t/out" 2>&1 < /dev/null) || true
    grep -q '^the release build starts$' "$t/out" || fail "$option $arg was refused before the packages came"
  done <<'CASES'
--voice|freshvoice
--mic|
CASES
  ;;
contacts)
  # The address book from a vCard: what is sound is loaded and used (the
  # session calls the first loaded contact), what is not is named.
  {
    printf 'BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\xF0\x9F\x98\x80\r\nTEL:1\r\nEND:VCARD\r\n'
    # N as vCard 2.1 writes it, quoted-printable with a soft line break.
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Hadd=\r\nad;=4Fmar;;;\r\n'
    printf 'FN:Omar\r\n  Haddad\r\n'
    printf 'TEL;TYPE=CELL:+1 206 555 0199\r\nTEL;TYPE=work,voice:1-800-FLOWERS\r\nTEL;TYPE=fax:1\r\nEND:VCARD\r\n'
    printf 'BEGIN:VCARD\r\nFN:%s\r\nTEL:2\r\nEND:VCARD\r\n' "$(printf 'x%.0s' $(seq 1000))"
    printf 'BEGIN:VCARD\r\nFN:\xD7\x93\xD7\x95\xD7\x93 \xD7\x9B\xD7\x94\xD7\x9F\r\nTEL;TYPE=home:03-555-1234\r\n'
  } > "$t/book.vcf"
  run_demo --contacts "$t/book.vcf"
  [ "$status" = 0 ] || fail "exit status $status"
  grep -q "^$t/book.vcf: 2 contacts loaded; left out: 2 cards, 1 number\.$" "$t/out" || fail "the summary"
  grep -q 'a name without a letter: left out' "$t/out" || fail "the emoji name is not named"
  grep -q 'a name longer than 100 characters: left out' "$t/out" || fail "the long name is not named"
  grep -q 'is a fax number: left out' "$t/out" || fail "the fax number is not named"
  grep -q 'no END:VCARD; loaded as far as it went' "$t/out" || fail "the card without END is not named"
  [ "$(heard | head -1)" = '"call Omar Haddad"' ] || fail "the session did not say the first contact's name"
  # A company without a name, as older phones export a business: it is
  # loaded as the company, and called by its name.
  printf 'BEGIN:VCARD\r\nVERSION:2.1\r\nN:;;;;\r\nORG:Acme Plumbing\r\nTEL;WORK:206-555-0194\r\nEND:VCARD\r\n' > "$t/company.vcf"
  run_demo --contacts "$t/company.vcf"
  [ "$status" = 0 ] || fail "a company's card: exit status $status"
  grep -q "^$t/company.vcf: 1 contact loaded\.$" "$t/out" || fail "the company's card was not loaded"
  [ "$(heard | head -1)" = '"call Acme Plumbing"' ] || fail "the session did not say the company's name"
  # A large book: the peers take a while to read it, and the session waits
  # for them instead of finding no database on the bus.
  "$src/scripts/contact-book" 3000 "$t/large.vcf" > /dev/null
  run_demo --contacts "$t/large.vcf"
  [ "$status" = 0 ] || fail "a large book: exit status $status"
  [ "$(heard | head -1)" = '"call Aaron Overseers"' ] || fail "a large book: the session did not listen"
  # The summary counts only what was left out.
  vcard="$MERROWIND_RELEASE_BUILD/sim/merrowind-vcard"
  printf 'BEGIN:VCARD\r\nFN:Ann Lee\r\nTEL:1\r\nEND:VCARD\r\n' > "$t/one.vcf"
  printf 'BEGIN:VCARD\r\nTEL:2\r\nEND:VCARD\r\n' >> "$t/one.vcf"
  printf 'BEGIN:VCARD\r\nFN:Bo Ek\r\nTEL:3\r\nTEL:-\r\nEND:VCARD\r\n' > "$t/two.vcf"
  printf 'BEGIN:VCARD\r\nFN:Cy Ek\r\nTEL:4\r\nEND:VCARD\r\n' >> "$t/two.vcf"
  while IFS='|' read -r book want; do
    "$vcard" "$t/$book" "$t/persons.json" > "$t/loaded" || fail "$book: status $?"
    [ "$(head -1 "$t/loaded")" = "$t/$book: $want" ] || fail "$book: $(head -1 "$t/loaded")"
  done <<'CASES'
one.vcf|1 contact loaded; left out: 1 card.
two.vcf|2 contacts loaded; left out: 1 number.
CASES
  # A name part the card does not have is not written as an empty one,
  # which the phone would join to the name with a blank and a tab.
  printf 'BEGIN:VCARD\r\nFN:Zelda\r\nTEL:5\r\nEND:VCARD\r\n' > "$t/single.vcf"
  "$vcard" "$t/single.vcf" "$t/persons.json" > /dev/null || fail "single.vcf: status $?"
  [ "$(jq -c '.records[0].name' "$t/persons.json")" = '{"givenName":"Zelda"}' ] ||
    fail "a single name: $(jq -c '.records[0].name' "$t/persons.json")"
  # Without --say the demo calls the book's first contact by the name a
  # user says: a name part the card does not have is not said ("null").
  printf 'BEGIN:VCARD\r\nN:Lee;Ann\r\nTEL:6\r\nEND:VCARD\r\n' > "$t/both.vcf"
  printf 'BEGIN:VCARD\r\nN:Cher;\r\nTEL:7\r\nEND:VCARD\r\n' > "$t/family.vcf"
  while IFS='|' read -r book want; do
    "$vcard" "$t/$book" "$t/persons.json" > /dev/null || fail "$book: status $?"
    got=$(set +u; source "$demo"; demo_first_contact "$t/persons.json")
    [ "$got" = "$want" ] || fail "$book: the first contact is called \"$got\", not \"$want\""
  done <<'CASES'
single.vcf|Zelda
both.vcf|Ann Lee
family.vcf|Cher
company.vcf|Acme Plumbing
CASES
  printf 'nothing here\n' > "$t/empty.vcf"
  run_demo --contacts "$t"
  [ "$status" = 2 ] && [ "$(cat "$t/out")" = "demo: cannot read the contacts file $t." ] ||
    fail "a directory as the contacts: status $status"
  # A book asked for and empty stops the demo even for a dial command,
  # which needs no contacts: the user hears why and what to do instead.
  run_demo --contacts "$t/empty.vcf" --say "dial 5 5 5 1 2 1 2"
  [ "$status" = 1 ] || fail "an empty book: status $status"
  grep -qx "demo: no contact could be loaded from $t/empty.vcf, so the demo stops; without --contacts it uses its own contacts." "$t/out" ||
    fail "an empty book: the refusal does not name the file and the way on"
  ! grep -q '^The service listens' "$t/out" || fail "an empty book: a session was started"
  ;;
answers)
  # The phone application answers a question on the screen as the user who
  # said the command would: among several contacts of one name, and on the
  # near-tie confirmation, the name said, else cancel; asked for the number
  # of someone not said, cancel; nothing said, the first (or the mobile
  # number). Its sentences read as sentences.
  set +u
  # shellcheck source=/dev/null
  source "$demo"
  set -u
  demo_sim="$MERROWIND_RELEASE_BUILD/sim/merrowind-sim"
  answer() {  # MEANT WHERE JSON [REFUSED]: the phone application's answer, "" for none
    jq -r --argjson yes 8 --argjson select 18 --argjson cancel 10 --arg meant "$1" \
      --arg key "$("$demo_sim" --fold "$1")" --arg where "$2" \
      --arg refused "${4:-0}" "$demo_sim_filter" <<< "$3" | cut -d $'\x1f' -f3
  }
  people='{"method":"registerUI","reply":{"command":"displayCommand","screenId":10,"titleText":"Call",'
  people+='"commands":["John \tSmith (206-555-0103)","John \tSmith (206-555-0999)"]}}'
  near='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  near+='"items":["Sandra \tClark Work","Nancy \tAnderson"]}}'
  numbers='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":11,"titleText":"Call",'
  numbers+='"bodyText":"Sandra \tClark","items":["Mobile 1 (206-555-0137)"]}}'
  annnumbers='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":10,"titleText":"Call",'
  annnumbers+='"bodyText":"Ann \tLee","items":["Mobile 1 (206-555-0101)","Home 1 (206-555-0102)"]}}'
  annnear='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  annnear+='"items":["Nancy \tAnderson","Ann \tLee","Ann \tLee Home"]}}'
  marks='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  marks+='"items":["Émile \tZola","Emile \tZola Home"]},"folded":{"items":["émile \tzola","emile \tzola home"]}}'
  # As the phone application writes it, with the texts it compares.
  folded='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  folded+='"items":["Émile \tZola","Straße Öl Home"]},"folded":{"items":["émile \tzola","strasse öl home"]}}'
  foldednumbers='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":11,"titleText":"Call",'
  foldednumbers+='"bodyText":"Émile Zola","items":["Mobile 1 (206-555-0137)"]},'
  foldednumbers+='"folded":{"bodyText":"émile zola","items":["mobile 1 (206-555-0137)"]}}'
  company='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  company+='"items":["Ann \tLee","\tAcme Plumbing"]}}'
  root='{"method":"registerUI","reply":{"command":"displayCommand","screenId":4,"commands":["Call <name or number>"]}}'
  digits='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  digits+='"items":["206-555-0232","206-555-0123"]}}'
  junior='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  junior+='"items":["John \tSmith Jr","John \tSmith"]}}'
  annfirst='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  annfirst+='"items":["Ann \tLee Home","Ann \tLee"]}}'
  audio='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":21,"titleText":"Send audio?",'
  audio+='"items":["655-5123"]}}'
  # The numbers of a contact with no mobile number: a company's work number
  # (its name after a tab), a person's work and home numbers.
  workonly='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":11,"titleText":"Call",'
  workonly+='"bodyText":"\tHome Depot","items":["Work 1 (206-555-0605)"]}}'
  workhome='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":10,"titleText":"Call",'
  workhome+='"bodyText":"Bob \tStone","items":["Work 1 (206-555-0701)","Home 1 (206-555-0702)"]}}'
  annmobiles='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":10,"titleText":"Call",'
  annmobiles+='"bodyText":"Ann \tLee","items":["Mobile 1 (206-555-0101)","Mobile 2 (206-555-0111)"]}}'
  oh='{"method":"registerUI","reply":{"command":"displayConfirm","screenId":9,"titleText":"Call?",'
  oh+='"items":["Oh \tSena","Oh \tSehun"]}}'
  while IFS='|' read -r said json want; do
    meant=$(demo_meant_of "$said" || true)
    got=$(answer "$meant" "$(demo_where_of "$said")" "${!json}")
    [ "$got" = "$want" ] || fail "said \"$said\", screen $json: answered \"$got\", not \"$want\""
  done <<'CASES'
call John Smith|people|18 0 picks "John Smith (206-555-0103)"
|people|18 0 picks "John Smith (206-555-0103)"
call Peter Parker|people|10 0 cancels, as "Peter Parker" is not offered
call Nancy Anderson at home|near|18 1 picks "Nancy Anderson"
call Peter Parker|near|10 0 cancels, as "Peter Parker" is not offered
dial five five five one two one two|near|10 0 cancels, as "5551212" is not offered
dial 2 0 6 5 5 5 0 1 2 3|digits|18 1 picks "206-555-0123"
call two oh six five five five zero one two three|digits|18 1 picks "206-555-0123"
dial 2065550123|digits|18 1 picks "206-555-0123"
dial 206-555-0123|digits|18 1 picks "206-555-0123"
call (206) 555.0123|digits|18 1 picks "206-555-0123"
call 555 1212|near|10 0 cancels, as "5551212" is not offered
dial 2 0 6 5 5 5 0 1 9 9|digits|10 0 cancels, as "2065550199" is not offered
dial 2 0 6 star 5|digits|8 0 answers "yes"
call Ann Lee at home|annnumbers|18 1 picks "Home 1 (206-555-0102)"
call Ann Lee HOME|annnumbers|18 1 picks "Home 1 (206-555-0102)"
call Ann Lee|annnumbers|18 0 picks "Mobile 1 (206-555-0101)"
call Ann Lee at home|annnear|18 2 picks "Ann Lee Home"
call Ann Lee|annnear|18 1 picks "Ann Lee"
call John Smith|root|
call Sandra Clark|numbers|18 0 picks "Mobile 1 (206-555-0137)"
call ÉMILE Zola|marks|18 0 picks "Émile Zola"
call Emile Zola at home|marks|18 1 picks "Emile Zola Home"
call Acme Plumbing|company|18 1 picks "Acme Plumbing"
call émile zola|folded|18 0 picks "Émile Zola"
call EMILE ZOLA|folded|10 0 cancels, as "EMILE ZOLA" is not offered
call strasse öl at home|folded|18 1 picks "Straße Öl Home"
call ÉMILE ZOLA|foldednumbers|18 0 picks "Mobile 1 (206-555-0137)"
call Emile Zola|foldednumbers|10 0 cancels, as the question is about "Émile Zola", not "Emile Zola"
call Peter Parker|numbers|10 0 cancels, as the question is about "Sandra Clark", not "Peter Parker"
|numbers|18 0 picks "Mobile 1 (206-555-0137)"
call ÉMILE Zola|marks|18 0 picks "Émile Zola"
call Emile Zola at home|marks|18 1 picks "Emile Zola Home"
call Acme Plumbing|company|18 1 picks "Acme Plumbing"
call two oh six five five five oh one two three|audio|10 0 cancels, as "2065550123" is not offered
call Ann Lee|audio|10 0 cancels, as "Ann Lee" is not offered
call John Smith|junior|18 1 picks "John Smith"
send text Peter Parker|numbers|10 0 cancels, as the question is about "Sandra Clark", not "Peter Parker"
send voice note Ann Lee|annnear|18 1 picks "Ann Lee"
send text five five five one two one two|near|10 0 cancels, as "5551212" is not offered
call John Smith Jr|junior|18 0 picks "John Smith Jr"
call Ann Lee|annfirst|18 1 picks "Ann Lee"
call Ann Lee at home|annfirst|18 0 picks "Ann Lee Home"
call Ann|annfirst|10 0 cancels, as "Ann" is not offered
dial 6 5 5 5 1 2 3|audio|8 0 answers "yes"
|audio|8 0 answers "yes"
call Oh Sehun|oh|18 1 picks "Oh Sehun"
call Oh Sehun at home|annnear|10 0 cancels, as "Oh Sehun" is not offered
call Nine Inch Nails|people|10 0 cancels, as "Nine Inch Nails" is not offered
call 7 Eleven|near|10 0 cancels, as "7 Eleven" is not offered
call voicemail|near|8 0 answers "yes"
call Home Depot|workonly|18 0 picks "Work 1 (206-555-0605)"
call Home Depot at home|workonly|18 0 picks "Work 1 (206-555-0605)"
call Bob Stone|workhome|18 0 picks "Work 1 (206-555-0701)"
call Bob Stone at home|workhome|18 1 picks "Home 1 (206-555-0702)"
call Peter Parker|workonly|10 0 cancels, as the question is about "Home Depot", not "Peter Parker"
send text Bob Stone|workhome|18 0 picks "Work 1 (206-555-0701)"
CASES
  # Whatever queues a spoken call command tells the phone application whom
  # it means: the demo's own "call Ann Lee" has a near tie of other names
  # cancelled, not answered "yes".
  demo_work=$t demo_voice=en-us demo_meant="" demo_where=""
  demo_queue_said "call Ann Lee at home"
  got=$(answer "$demo_meant" "$demo_where" "$near")
  [ "$got" = '10 0 cancels, as "Ann Lee" is not offered' ] || fail "the queued command's near tie: answered \"$got\""
  [ "$demo_where" = home ] || fail "the queued command's number: \"$demo_where\""
  # A "no" said after the command: the questions left are cancelled, not
  # answered with the name the user just refused; a new command lifts it.
  demo_queue_said "No"
  for json in annnear annnumbers people; do
    got=$(answer "$demo_meant" "$demo_where" "${!json}" "$demo_refused")
    [ "$got" = '10 0 cancels, as "no" was said' ] || fail "after \"no\", screen $json: answered \"$got\""
  done
  [ -z "$(answer "$demo_meant" "$demo_where" "$root" "$demo_refused")" ] || fail "after \"no\", the command screen is answered"
  demo_queue_said "call Ann Lee"
  got=$(answer "$demo_meant" "$demo_where" "$annnear" "$demo_refused")
  [ "$got" = '18 1 picks "Ann Lee"' ] || fail "a new command after \"no\": answered \"$got\""
  # Words that name nobody ("hello Lisa" heard as a name): a question
  # offering a name or number is cancelled, not answered "yes" for a call
  # nobody asked for. A call command, a recording (words the demo does not
  # know) or "redial" before is answered as before; so is a name said after
  # a command said alone ("call", then "Ann Lee"). A kind of number said
  # after the call command ("home") is the one touched when the question
  # that words were for is asked on the screen.
  speech "call Ann Lee" "$t/call.wav"
  while IFS='|' read -r said json want; do
    demo_meant="" demo_where="" demo_refused=0 demo_named=0 demo_bare_command=""
    IFS=';' read -ra texts <<< "$said"
    for text in "${texts[@]}"; do
      if [ "$text" = "(recording)" ]; then demo_queue_wav "$t/call.wav"; else demo_queue_said "$text"; fi
    done
    got=$(answer "$demo_meant" "$demo_where" "${!json}" "$demo_refused")
    [ "$got" = "$want" ] || fail "said \"$said\", screen $json: answered \"$got\", not \"$want\""
  done <<'CASES'
hello Lisa|annnear|10 0 cancels, as no name or number was said
hello Lisa|annnumbers|10 0 cancels, as no name or number was said
hello Lisa|people|10 0 cancels, as no name or number was said
hello Lisa|root|
call Ann Lee;home|annnumbers|18 1 picks "Home 1 (206-555-0102)"
call Bob Stone;at home|workhome|18 1 picks "Home 1 (206-555-0702)"
call Ann Lee;Mobile 2|annmobiles|18 1 picks "Mobile 2 (206-555-0111)"
call Ann Lee at home;mobile|annnumbers|18 0 picks "Mobile 1 (206-555-0101)"
hello Lisa;home|annnumbers|10 0 cancels, as no name or number was said
call Ann Lee;no;home|annnumbers|10 0 cancels, as "no" was said
hello Lisa;call Ann Lee|annnear|18 1 picks "Ann Lee"
(recording);home|annnumbers|18 1 picks "Home 1 (206-555-0102)"
redial|annnear|8 0 answers "yes"
call;Ann Lee|annnumbers|18 0 picks "Mobile 1 (206-555-0101)"
Call;Ann Lee at home|annnumbers|18 1 picks "Home 1 (206-555-0102)"
call;Peter Parker|annnear|10 0 cancels, as "Peter Parker" is not offered
dial;two oh six five five five zero one two three|digits|18 1 picks "206-555-0123"
send text;Ann Lee|annnear|18 1 picks "Ann Lee"
call;call Ann Lee|annnear|18 1 picks "Ann Lee"
call;go back|annnear|10 0 cancels, as no name or number was said
call;(recording)|annnumbers|18 0 picks "Mobile 1 (206-555-0101)"
Ann Lee|annnear|18 1 picks "Ann Lee"
ann  lee at home|annnumbers|18 1 picks "Home 1 (206-555-0102)"
Sandra Clark other|numbers|18 0 picks "Mobile 1 (206-555-0137)"
Peter Parker|annnear|10 0 cancels, as no name or number was said
Ann|annnear|10 0 cancels, as no name or number was said
CASES
  # A name said alone is looked up in the user's own book when there is one.
  printf '%s\n' '{"records":[{"name":{"givenName":"","familyName":""},"organization":{"name":"Acme Plumbing"}}]}' > "$t/persons.json"
  demo_meant="" demo_where="" demo_refused=0 demo_named=0 demo_bare_command=""
  demo_queue_said "Acme Plumbing"
  [ "$demo_meant" = "Acme Plumbing" ] && [ "$demo_refused" = 0 ] ||
    fail "a company of the user's book said alone: meant \"$demo_meant\", refused $demo_refused"
  demo_meant="" demo_where="" demo_refused=0 demo_named=0 demo_bare_command=""
  demo_queue_said "Ann Lee"
  [ "$demo_refused" = 2 ] || fail "a name of the demo's book said alone with the user's book: refused $demo_refused"
  rm -f "$t/persons.json"
  line=$(demo_recognised $'"call Ann \tLee" on VSearch #0, confidence 100, 1 choices')
  [ "$line" = 'The dialog receives the recognition "call Ann Lee" on grammar VSearch #0, confidence 100, 1 choice.' ] ||
    fail "the recognition's sentence: $line"
  ;;
spoken_numbers)
  # A number written in digits is spoken digit by digit, as a caller says
  # it, in whatever way it is written; other words are spoken as written.
  set +u
  # shellcheck source=/dev/null
  source "$demo"
  set -u
  demo_work=$t
  while IFS='|' read -r written said; do
    demo_speak "$written" en-us "$t/written.wav" > /dev/null
    demo_speak "$said" en-us "$t/said.wav" > /dev/null
    cmp -s "$t/written.wav" "$t/said.wav" || fail "\"$written\" is not spoken as \"$said\""
  done <<'CASES'
call 555 1234|call five five five one two three four
dial 206-555-0101|dial two zero six five five five zero one zero one
call (206) 555.0101|call two zero six five five five zero one zero one
call Agent 7 at home|call Agent seven at home
call Ann Lee|call Ann Lee
CASES
  ;;
interactive)
  # Typed lines are spoken at the listening that asks for them; "quit"
  # ends the demo (the end of the input too).
  printf 'call Ann Lee\nQuit \n' > "$t/in"
  run_demo --interactive
  [ "$status" = 0 ] || fail "exit status $status"
  grep -q '^The microphone hears "call Ann Lee"\.$' "$t/out" || fail "the typed line was not spoken"
  grep -q '^The session \(placed a call\|ended without a call\)' "$t/out" || fail "the session did not end"
  [ "$(grep -c '^== A new session$' "$t/out")" -le 1 ] || fail "sessions went on after quit"
  ! grep -q '^The microphone hears "Quit' "$t/out" || fail "\"Quit \" was spoken instead of ending the demo"
  # The service the demo stopped for "quit" is no failure to report.
  if grep -q '^== A new session$' "$t/out"; then
    grep -q '^The service is stopped, as the user quit\.$' "$t/out" || fail "quit is not told"
  fi
  ! grep -q '^The service ends with status [1-9]' "$t/out" || fail "quit told as a failing service"
  ;;
interactive_late)
  # A line typed after the listening screen's time ran out (the service has
  # ended the session) is told as not heard, not as heard by the microphone.
  mkfifo "$t/in.fifo"
  setsid "$demo" --interactive < "$t/in.fifo" > "$t/out" 2>&1 &
  demo_pid=$!
  exec {typed}> "$t/in.fifo"
  service() { ps -o comm= -s "$demo_pid" | grep -qx merrowind; }
  for _ in $(seq 1200); do
    grep -q '^The service listens\.$' "$t/out" && break
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended"
    sleep 0.1
  done
  for _ in $(seq 1200); do
    service || break
    sleep 0.1
  done
  ! service || fail "the session did not end by its screen's time"
  printf 'call Ann Lee\nquit\n' >&"$typed"
  exec {typed}>&-
  status=0
  wait "$demo_pid" || status=$?
  demo_pid=
  [ "$status" = 0 ] || fail "exit status $status"
  grep -q '^The service stopped listening before "call Ann Lee" was typed' "$t/out" || fail "the late line is not told"
  ! grep -q '^The microphone hears "call Ann Lee"' "$t/out" || fail "the late line is told as heard"
  ;;
keep_stop)
  # SIGTERM while --keep follows a session, with a service slow to go (it
  # takes the twentieth TERM the teardown sends): the demo ends and its bus
  # and files go with it.
  b=$MERROWIND_RELEASE_BUILD
  mkdir -p "$t/tree/src"
  for f in CMakeCache.txt sim tools resources; do ln -s "$b/$f" "$t/tree/$f"; done
  {
    echo '#!/usr/bin/env bash'
    echo "\"$b/src/merrowind\" & child=\$!"
    echo 'terms=0'
    echo 'trap '\''terms=$((terms + 1)); if [ $terms -ge 20 ]; then kill $child; wait $child; exit 0; fi'\'' TERM'
    echo 'while kill -0 $child 2>/dev/null; do wait $child || true; done'
  } > "$t/tree/src/merrowind"
  chmod +x "$t/tree/src/merrowind"
  MERROWIND_RELEASE_BUILD="$t/tree" start_kept_demo
  bus=$(sed -n "s/^  export DBUS_SESSION_BUS_ADDRESS='unix:path=\([^,]*\)\/socket,.*$/\1/p" "$t/out")
  work=$(sed -n "s/^The service's log: \(.*\)\/keep\/merrowind\.log .*/\1/p" "$t/out")
  [ -n "$bus" ] && [ -n "$work" ] || fail "no bus address or log printed"
  kill -TERM "$demo_pid"
  status=0
  wait "$demo_pid" || status=$?
  demo_pid=
  [ "$status" = 130 ] || fail "exit status $status on SIGTERM"
  ! grep -q 'longjmp\|Aborted' "$t/out" || fail "the demo's shell aborted"
  # A bus that has ended may wait as a zombie for whoever reaps orphans.
  left=$(pgrep -f -- "$bus/socket" | xargs -r ps -o pid=,stat= -p | awk '$2 !~ /^Z/ { print $1 }' || true)
  if [ -n "$left" ]; then
    kill $left
    fail "the bus was left running"
  fi
  [ ! -e "$bus" ] && [ ! -e "$work" ] || fail "left behind: $bus $work"
  ;;
keep)
  # --keep with scripts/buscall: the call is placed (the microphone says
  # the command once, the phone application answers on the screen), and
  # SIGTERM leaves nothing of the demo behind.
  start_kept_demo
  address=$(sed -n "s/^  export DBUS_SESSION_BUS_ADDRESS='\(.*\)'$/\1/p" "$t/out")
  [ -n "$address" ] || fail "no bus address printed"
  # A call made from another terminal is told too: syncDone, after which
  # the service is started again for the next call.
  DBUS_SESSION_BUS_ADDRESS=$address MERROWIND_BUSCALL="$MERROWIND_RELEASE_BUILD/tools/buscall" \
    "$src/scripts/buscall" com.orvel.merrowind syncDone '{}' > "$t/buscall.out"
  grep -q '"returnValue":true' "$t/buscall.out" || fail "syncDone: $(cat "$t/buscall.out")"
  for _ in $(seq 1200); do
    grep -q '^The service has ended; it is started again' "$t/out" && break
    sleep 0.1
  done
  grep -q '^The service is told of a finished data synchronisation (syncDone)' "$t/out" || fail "syncDone is not told"
  grep -q '^The service records that its grammars cover the contacts up to revision 20\.$' "$t/out" ||
    fail "the grammars' update is not told"
  wait_for_service "$address"
  DBUS_SESSION_BUS_ADDRESS=$address MERROWIND_BUSCALL="$MERROWIND_RELEASE_BUILD/tools/buscall" \
    "$src/scripts/buscall" com.orvel.merrowind startVoiceCommand '{"source":"cli"}' > "$t/buscall.out"
  grep -q '"returnValue":true' "$t/buscall.out" || fail "startVoiceCommand: $(cat "$t/buscall.out")"
  for _ in $(seq 1200); do
    grep -q '^The phone application is launched to call' "$t/out" && break
    sleep 0.1
  done
  grep -q '^The phone application is launched to call' "$t/out" || fail "no call was placed"
  # A request while a session runs is ignored, and told so, not as a
  # second session.
  wait_for_service "$address"
  for _ in 1 2; do
    DBUS_SESSION_BUS_ADDRESS=$address MERROWIND_BUSCALL="$MERROWIND_RELEASE_BUILD/tools/buscall" \
      "$src/scripts/buscall" com.orvel.merrowind startVoiceCommand '{"source":"cli"}' >> "$t/twice.out"
  done
  grep -q '"info":"ignored: already running"' "$t/twice.out" || fail "the second request was not ignored: $(cat "$t/twice.out")"
  for _ in $(seq 1200); do
    grep -q '^The service is already busy with a session or an update: it ignores this request\.$' "$t/out" && break
    sleep 0.1
  done
  grep -q '^The service is already busy with a session or an update: it ignores this request\.$' "$t/out" ||
    fail "the ignored request is not told"
  kill -TERM "$demo_pid"
  for _ in $(seq 1200); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  ! kill -0 "$demo_pid" 2>/dev/null || fail "the demo did not end on SIGTERM"
  left=$(ps -o pid=,stat=,args= -s "$demo_pid" | awk '$2 !~ /^Z/' || true)
  demo_pid=
  [ -z "$left" ] || fail "left behind: $left"
  ;;
broken_data)
  # A language pack the service cannot load: the session ends unheard, the
  # demo shows the service's error instead of leaving the user to guess,
  # and its status says it failed.
  mkdir "$t/data"
  cp "$src"/data/voice/enus/*.bin "$t/data/"
  truncate -s 1000 "$t/data/lvr_enus.bin"
  MERROWIND_VOICE_DATA="$t/data" run_demo --say "call Ann Lee"
  [ "$status" = 1 ] || fail "a service that failed its session: exit status $status"
  grep -q '^The session ended without a call\.$' "$t/out" || fail "the session's end"
  sed -n "/^The service's errors:\$/,\$p" "$t/out" | grep -q '^    .* error: .*lvr_enus\.bin' ||
    fail "the service's error is not shown"
  ! grep -q '^The phone application is launched' "$t/out" || fail "a call was placed"
  ;;
keep_contacts)
  # --keep with the user's own book and no words: the microphone says the
  # book's first contact, not the demo's Ann Lee, who is not in it and
  # would be heard as whoever sounds nearest.
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Omar Haddad\r\nTEL;TYPE=CELL:206-555-0199\r\nEND:VCARD\r\n' > "$t/book.vcf"
  start_kept_demo --contacts "$t/book.vcf"
  grep -q '^The microphone says "call Omar Haddad" when a session first listens' "$t/out" ||
    fail "the microphone does not say the book's first contact"
  kill -TERM "$demo_pid"
  wait "$demo_pid" || true
  left=$(ps -o pid=,stat=,args= -s "$demo_pid" | awk '$2 !~ /^Z/' || true)
  demo_pid=
  [ -z "$left" ] || fail "left behind: $left"
  ;;
*)
  echo "no such case: $case_name" >&2
  exit 2
  ;;
esac
echo "PASS $case_name"
