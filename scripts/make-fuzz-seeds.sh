#!/usr/bin/env bash
# Makes the seed inputs of the fuzz targets (one folder each) in the folder given (default:
# build/fuzz-seeds) from Debian tools: sox, lame, ImageMagick, Python. A few small, valid
# files per reader, so fuzzing starts from the formats' real structure. Safe to call from
# parallel test processes: the first one builds under a lock, the others find it done.
set -euo pipefail
out=${1:-build/fuzz-seeds}
mkdir -p "$out"
out=$(cd "$out" && pwd)
stamp="$out/.stamp-$(md5sum "$0" | cut -c1-12)"
exec 9>"$out/.lock"
flock 9
[ -f "$stamp" ] && exit 0
rm -rf "$out"/*_fuzz "$out"/.stamp-* "$out/tmp"
mkdir -p "$out/tmp"
cd "$out/tmp"

# prefixed <byte> <source> <target>: the target file is one selector byte and the source.
prefixed() { { printf "\\x$1"; cat "$2"; } > "$3"; }
seeds() { mkdir -p "$out/$1"; }

# WAV and AIFF (selector 0: WAV, 1: AIFF).
seeds pcm_file_fuzz
sox -V1 -n -r 8000 -c 2 -b 16 s16.wav synth 0.05 sine 440
sox -V1 -n -r 8000 -c 1 -b 24 m24.wav synth 0.05 sine 440
sox -V1 -n -r 8000 -c 1 -b 32 -e floating-point f32.wav synth 0.05 sine 440
sox -V1 -n -r 8000 -c 2 -b 16 s16.aiff synth 0.05 sine 440
sox -V1 -n -r 8000 -c 1 -b 8 m8.aiff synth 0.05 sine 440
for f in s16.wav m24.wav f32.wav; do prefixed 00 "$f" "$out/pcm_file_fuzz/$f"; done
for f in s16.aiff m8.aiff; do prefixed 01 "$f" "$out/pcm_file_fuzz/$f"; done

# MP3 (selector bit 0: exact-length scan): constant and variable bit rate (with a Xing frame).
seeds mp3_fuzz
sox -V1 -n -r 22050 -c 1 -b 16 tone.wav synth 0.3 sine 440
lame --quiet -b 32 tone.wav cbr.mp3
lame --quiet -V 7 tone.wav vbr.mp3
prefixed 00 cbr.mp3 "$out/mp3_fuzz/cbr.mp3"
prefixed 01 vbr.mp3 "$out/mp3_fuzz/vbr.mp3"

# GIF: plain, interlaced, transparent, two frames.
seeds gif_decoder_fuzz
convert -size 6x5 gradient:red-blue -colors 8 plain.gif
convert -size 6x5 gradient:red-blue -colors 8 -interlace GIF interlaced.gif
convert -size 6x5 xc:white -fill black -draw 'point 2,2' -transparent white transparent.gif
convert -size 4x4 xc:red -size 4x4 xc:green -delay 10 frames.gif
cp plain.gif interlaced.gif transparent.gif frames.gif "$out/gif_decoder_fuzz/"

# Pictures (selector 0: BMP, 1: PNG, 2: JPEG file, 3: GIF file, 4: JPEG from memory).
seeds picture_files_fuzz
convert -size 5x3 gradient:red-blue -type truecolor BMP3:rgb24.bmp
convert -size 5x3 gradient:red-blue -alpha set -define bmp:format=bmp3 -type truecolormatte BMP3:alpha32.bmp
convert -size 5x3 gradient:red-blue -colors 4 -type palette -compress RLE BMP3:rle8.bmp
convert -size 5x3 gradient:red-blue -alpha set PNG32:alpha.png
convert -size 5x3 gradient:red-blue -interlace PNG grey.png
convert -size 9x7 gradient:red-blue -quality 60 baseline.jpg
convert -size 9x7 gradient:red-blue -interlace JPEG progressive.jpg
convert -size 9x7 gradient:red-blue -colorspace CMYK cmyk.jpg
for f in rgb24.bmp alpha32.bmp rle8.bmp; do prefixed 00 "$f" "$out/picture_files_fuzz/$f"; done
for f in alpha.png grey.png; do prefixed 01 "$f" "$out/picture_files_fuzz/$f"; done
for f in baseline.jpg progressive.jpg cmyk.jpg; do prefixed 02 "$f" "$out/picture_files_fuzz/$f"; done
prefixed 03 plain.gif "$out/picture_files_fuzz/plain.gif"
prefixed 04 baseline.jpg "$out/picture_files_fuzz/memory.jpg"

# Picture comments: a FLAC picture block; ID3v2.3 and v2.2 tags with a picture and a text.
seeds picture_comment_fuzz
seeds cover_link_fuzz
python3 - baseline.jpg "$out/picture_comment_fuzz" <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
out = sys.argv[2]
def be(n, v): return v.to_bytes(n, 'big')
mime, desc = b'image/jpeg', b'cover'
block = be(4, 3) + be(4, len(mime)) + mime + be(4, len(desc)) + desc + be(4, 9) * 2 + be(4, 24) + be(4, 0) + be(4, len(jpeg)) + jpeg
open(out + '/flac_block', 'wb').write(block)
def syncsafe(v): return bytes([(v >> 21) & 127, (v >> 14) & 127, (v >> 7) & 127, v & 127])
def tag(version, frames):
    body = b''.join(frames)
    return b'ID3' + bytes([version, 0, 0]) + syncsafe(len(body)) + body
def frame3(fid, data): return fid + be(4, len(data)) + b'\0\0' + data
def frame2(fid, data): return fid + be(3, len(data)) + data
apic = b'\x00image/jpeg\x00\x03cover\x00' + jpeg
open(out + '/id3v23', 'wb').write(tag(3, [frame3(b'TIT2', b'\x00Title'), frame3(b'APIC', apic),
                                          frame3(b'COMM', b'\x00engdesc\x00text')]))
pic = b'\x00JPG\x03cover\x00' + jpeg
open(out + '/id3v22', 'wb').write(tag(2, [frame2(b'TT2', b'\x00Title'), frame2(b'PIC', pic)]))
# Covers: a link (fetched through a closed local proxy by the target) before a picture, and a
# UTF-16 description.
link = b'\x00-->\x00\x03cover\x00http://127.0.0.1:1/cover.jpg\x00'
open(out + '/../cover_link_fuzz/link_then_picture', 'wb').write(tag(3, [frame3(b'APIC', link), frame3(b'APIC', apic)]))
wide = b'\x01image/jpeg\x00\x03\xff\xfec\x00v\x00\x00\x00' + jpeg
open(out + '/../cover_link_fuzz/wide_description', 'wb').write(tag(3, [frame3(b'APIC', wide)]))
PY

# Zip archives: member names with folders, a parent reference, a karaoke pair.
seeds zip_archive_fuzz
python3 - "$out/zip_archive_fuzz" <<'PY'
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out + '/names.zip', 'w') as z:
    z.writestr('song.mp3', b'ID3')
    z.writestr('folder/song.cdg', b'\x09' * 24)
    z.writestr('../escape.txt', b'x')
    z.writestr('folder/', b'')
with zipfile.ZipFile(out + '/stored.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', b'hello ' * 20)
PY

# HTTP replies: with a length, chunked, an error page, a redirect, no length.
seeds http_reply_fuzz
printf 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello' > "$out/http_reply_fuzz/length"
printf 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n' > "$out/http_reply_fuzz/chunked"
printf 'HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found' > "$out/http_reply_fuzz/missing"
printf 'HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n' > "$out/http_reply_fuzz/redirect"
printf 'HTTP/1.0 200 OK\r\n\r\nuntil the end' > "$out/http_reply_fuzz/until_close"

# Command lines (elements split at zero bytes) and hand-over messages.
seeds command_line_fuzz
printf '/music/song.mp3\0-debug\0-user:Anna' > "$out/command_line_fuzz/item_and_switches"
printf -- '-playlistsdir:"/tmp/lists/"\0-script:start.txt\0-LOGALL' > "$out/command_line_fuzz/values"
printf -- '-script:../up.txt\0-cdmp\0-cdj' > "$out/command_line_fuzz/refused_script"
seeds hand_over_fuzz
printf '/music/song.mp3\n' > "$out/hand_over_fuzz/line"
printf '/music/so\xffng.flac\nrest' > "$out/hand_over_fuzz/pieces"
printf -- '-debug\n' > "$out/hand_over_fuzz/switch"

# A drive's tag-cache database (sqlite3): the tables the engine writes, last mounted elsewhere,
# with rows of the drive, rows naming other places and unfinished work; and an older layout
# without most tables, which the open sequence brings up to date.
seeds tag_cache_fuzz
sqlite3 drive.db "
CREATE TABLE properties (ID INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT, value TEXT);
CREATE TABLE folders (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, updatedate TEXT,
  incomplete INTEGER, parent INTEGER DEFAULT -1, top INTEGER DEFAULT 0, isopen INTEGER DEFAULT 0,
  timetoupdate REAL DEFAULT 0);
CREATE TABLE files (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, folder INTEGER, fullsearch TEXT,
  creationdate TEXT, modifieddate TEXT, lastplayeddate INTEGER, playcount INTEGER DEFAULT 0, type INTEGER,
  incomplete INTEGER DEFAULT 0);
CREATE TABLE frames (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, name TEXT, value BLOB, incomplete INTEGER);
CREATE TABLE storedtags (ID INTEGER PRIMARY KEY AUTOINCREMENT, file INTEGER, filename TEXT, updatedate TEXT, tag BLOB);
CREATE TABLE unfinishedfolders (ID INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT, recursive INTEGER);
INSERT INTO properties (key, value) VALUES ('majorversion', '16'), ('minorversion', '1'), ('prefix', '/media/a/');
INSERT INTO folders (name, path) VALUES ('music', '/media/a/music/'), ('dj', '/home/dj/');
INSERT INTO files (name, folder) VALUES ('/media/a/music/a.mp3', 1), ('/home/dj/x.mp3', 2);
INSERT INTO frames (file, name, value) VALUES (1, 'TIT2', 'A'), (2, 'TIT2', 'X');
INSERT INTO storedtags (filename, tag) VALUES ('/media/a/music/a.mp3', x'494433030000000000');
INSERT INTO unfinishedfolders (path, recursive) VALUES ('/media/a/music/', 1);"
sqlite3 old.db "CREATE TABLE folders (ID INTEGER PRIMARY KEY, name TEXT, path TEXT);
INSERT INTO folders (name, path) VALUES ('music', '/media/a/music/');"
cp drive.db old.db "$out/tag_cache_fuzz/"

# Targets whose inputs are all in their saved corpus folder.
seeds cdg_screen_fuzz
seeds karaoke_pair_fuzz
seeds tag_formats_fuzz

# Turnova's own tag readers: a 24-bit sox file (extensible format) beside the saved ID3v2 and
# RIFF seeds.
seeds tag_files_fuzz
sox -V1 -n -r 8000 -c 1 -b 24 "$out/tag_files_fuzz/m24.wav" synth 0.01 sine 440

# CD records (selector even: the CD-database record, odd: the CD-TEXT reply with the four zero
# bytes the cache adds): a various-artists record, one with a genre and year, CD-TEXT packs of
# single-byte titles split across packs and a double-byte performer.
seeds cd_records_fuzz
printf '\000DTITLE=Various / Hits 2000\r\nTTITLE0=Someone - Song\r\nTTITLE1=Other / Tune\r\nTTITLE2=Plain=Name\r\n' > "$out/cd_records_fuzz/various"
printf '\002# xmcd\r\nDTITLE=Band / Album\r\nDGENRE= Rock \r\nDYEAR=1999\r\nTTITLE1=Two\r\nTTITLE99=Far\r\n' > "$out/cd_records_fuzz/genre_year"
python3 - "$out/cd_records_fuzz/cd_text" <<'PY'
import sys
def pack(kind, track, position, text):
    return bytes([kind, track, 0, position]) + text.ljust(12, b'\0')[:12] + b'\0\0'
packs = (pack(0x80, 0, 0, b'Hits\0') + pack(0x81, 0, 0, b'Band') + pack(0x80, 2, 0, b'Sun\0Moon\0Sta') +
         pack(0x80, 4, 3, b'rs\0') + pack(0x81, 1, 0x80, '\u00dcn\u00ef'.encode('utf-16-le')) + pack(0x87, 0, 0, b'Pop'))
length = len(packs) + 2
open(sys.argv[1], 'wb').write(b'\x01' + bytes([length >> 8, length & 255, 0, 0]) + packs + b'\0' * 4)
PY

# Online catalogue replies (selector 0: VidNest genres, 1: a VidNest song list, 2: a MediaNet
# search reply).
seeds catalogue_reply_fuzz
printf '\000<genres><genre><name>Pop</name><listurl>http://127.0.0.1:1/pop.xml</listurl></genre><genre><name>a/b</name></genre></genres>' > "$out/catalogue_reply_fuzz/genres"
printf '\001<songs><song><prod_id>7</prod_id><preview>p7.mp4</preview><title>Night</title><provider>Studio</provider><artist>A</artist><bpm>120</bpm><genre>Pop</genre><length>345</length></song><song><PROD_ID>8</PROD_ID><title>Day</title><length>1000</length></song></songs>' > "$out/catalogue_reply_fuzz/songs"
printf '\002<?xml version="1.0"?><Tracks><Track><MnetId>111</MnetId><Title>Around</Title><Artist><Name>Daft</Name><Artist180x80>http://img/a.jpg</Artist180x80></Artist><Genre>Electronic</Genre><ReleaseDate>05-12-2008</ReleaseDate><TrackNumber>3</TrackNumber><DiscNumber>1</DiscNumber><Album><Title>X</Title><Label>L</Label><Album150x150>http://img/b.jpg</Album150x150><NumberOfTracks>12</NumberOfTracks></Album><Duration>4:05</Duration><PopularityRanking>42</PopularityRanking></Track><Track><MnetId>2</MnetId><Duration>245</Duration></Track></Tracks>' > "$out/catalogue_reply_fuzz/medianet"

# An iTunes library: tracks with file locations (escapes, character references), then two
# playlists naming them by id.
seeds itunes_library_fuzz
cat > "$out/itunes_library_fuzz/library.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Tracks</key>
	<dict>
		<key>1</key>
		<dict>
			<key>Track ID</key><integer>1</integer>
			<key>Location</key><string>file://localhost/music/A%20b&#38;c.mp3</string>
		</dict>
		<key>2</key>
		<dict>
			<key>Track ID</key><integer>2</integer>
			<key>Location</key><string>file:///music/%C3%A9t%c3%a9&#x263a;.flac</string>
		</dict>
	</dict>
	<key>Playlists</key>
	<array>
		<dict>
			<key>Name</key><string>Party</string>
			<key>Playlist Items</key>
			<array>
				<dict><key>Track ID</key><integer>2</integer></dict>
				<dict><key>Track ID</key><integer>1</integer></dict>
			</array>
		</dict>
		<dict>
			<key>Name</key><string>Empty</string>
		</dict>
	</array>
</dict>
</plist>
XML

# Smart-list rules: comparisons, a quoted value, wildcards, a group clause and a sort.
seeds smart_list_fuzz
printf 'genre is House\r\nbpm >= 120\r\ntitle contains l?ve* or artist contains "deep house"\r\nsort by title\r\n' > "$out/smart_list_fuzz/rules"
printf 'group by bpm range 10\r\nlastplayeddays > 30\r\nTKEY is 8A\r\nplaycount < 5\r\n' > "$out/smart_list_fuzz/groups"

# Scripts: press and release sections, a wait, a condition, quotes and variables; persistent
# variables as a settings file holds them.
seeds script_text_fuzz
printf 'SetAbs Volume_Master 0.5\r\nwait 100 ms\r\nif "%%player%%" = 1 then play else stop\r\nrelease:\r\nset $count ($count + 1) * 2\r\nstatus play\r\n' > "$out/script_text_fuzz/sections"
printf '<VAR><NAME>count</NAME><VALUE>4 &amp; &lt;b&gt;&#13;&#10;</VALUE><FROMSKIN>False</FROMSKIN></VAR>\r\n<VAR><NAME>skin</NAME><VALUE>x</VALUE><FROMSKIN>True</FROMSKIN></VAR>\r\n' > "$out/script_text_fuzz/variables"
printf '(1 + 2) * 3 - 4 / 2 %% 3' > "$out/script_text_fuzz/expression"

cd "$out"
rm -rf tmp
touch "$stamp"
