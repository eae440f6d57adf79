// Headless Chromium playing the console for the WebRTC tests: it answers the client's offer with a canvas picture in
// H.264 and an Opus tone, gathers its own candidates, answers the channel handshake and records every message it
// gets. The test drives it with one JSON line per call on standard input ({"id","call","args"}) and reads one JSON
// line per answer on standard output ({"id","result"} or {"id","error"}).
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const page_script = () => {
  const s = { pc: null, channels: [], received: {}, candidates: [], gathered: null, t0: performance.now() };
  const now = () => performance.now() - s.t0;
  const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('');

  const picture = () => {
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 240;
    const g = canvas.getContext('2d');
    const paint = () => {
      g.fillStyle = 'rgb(200, 40, 40)';
      g.fillRect(0, 0, 320, 240);
      g.fillStyle = `rgb(200, 40, ${40 + (Math.floor(now() / 40) % 2)})`;
      g.fillRect(0, 0, 4, 4);
    };
    paint();
    setInterval(paint, 40);
    return canvas.captureStream(25).getVideoTracks()[0];
  };
  const tone = () => {
    const ctx = new AudioContext({ sampleRate: 48000 });
    const osc = ctx.createOscillator();
    osc.frequency.value = 440;
    const out = ctx.createMediaStreamDestination();
    osc.connect(out);
    osc.start();
    return out.stream.getAudioTracks()[0];
  };

  const watch = (ch) => {
    s.channels.push({ label: ch.label, protocol: ch.protocol, ordered: ch.ordered });
    s.received[ch.label] = [];
    if (ch.label === 'input') s.input = ch;
    ch.binaryType = 'arraybuffer';
    ch.onmessage = (e) => {
      const text = typeof e.data === 'string';
      s.received[ch.label].push({ t: now(), text: text ? e.data : null, bytes: text ? null : hex(e.data) });
      if (ch.label === 'message' && text && JSON.parse(e.data).type === 'Handshake') {
        ch.send(JSON.stringify({ type: 'HandshakeAck', version: 'messageV1' }));
      }
    };
  };

  const calls = {
    async answer(offer) {
      s.pc = new RTCPeerConnection({ iceServers: [] });
      s.pc.ondatachannel = (e) => watch(e.channel);
      s.gathered = new Promise((done) => {
        s.pc.onicecandidate = (e) => {
          if (!e.candidate) return done();
          s.candidates.push({ candidate: 'a=' + e.candidate.candidate, sdpMid: e.candidate.sdpMid, sdpMLineIndex: e.candidate.sdpMLineIndex });
        };
      });
      await s.pc.setRemoteDescription({ type: 'offer', sdp: offer });
      const [video, audio] = s.pc.getTransceivers();
      await video.sender.replaceTrack(picture());
      video.direction = 'sendonly';
      await audio.sender.replaceTrack(tone());
      audio.direction = 'sendrecv';
      const answer = await s.pc.createAnswer();
      await s.pc.setLocalDescription(answer);
      return answer.sdp;
    },
    async candidates(theirs) {
      for (const c of theirs) {
        await s.pc.addIceCandidate({ candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: Number(c.sdpMLineIndex) });
      }
      await s.gathered;
      return s.candidates;
    },
    state() {
      return { channels: s.channels, received: s.received, connection: s.pc ? s.pc.connectionState : 'none',
               offer: s.pc?.remoteDescription?.sdp ?? '' };
    },
    async stats() {
      const out = { audio_in: 0, pli: 0, key_frames: 0, frames: 0 };
      for (const r of (await s.pc.getStats()).values()) {
        if (r.type === 'inbound-rtp' && r.kind === 'audio') out.audio_in += r.packetsReceived || 0;
        if (r.type === 'outbound-rtp' && r.kind === 'video') {
          out.pli += r.pliCount || 0;
          out.key_frames += r.keyFramesEncoded || 0;
          out.frames += r.framesEncoded || 0;
        }
      }
      return out;
    },
    send_input(hexbytes) {
      const bytes = new Uint8Array(hexbytes.match(/../g).map((h) => parseInt(h, 16)));
      s.input.send(bytes);
      return true;
    },
    close() {
      s.closed_at = now();
      s.pc.close();
      return true;
    },
  };
  window.consoleCall = (name, args) => calls[name](args);
};

const browser = await chromium.launch({
  executablePath: process.env.QV_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-features=WebRtcHideLocalIpsWithMdns',
         '--autoplay-policy=no-user-gesture-required'],
});
const page = await browser.newPage();
await page.goto('about:blank');
await page.evaluate(page_script);
const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  const { id, call, args } = JSON.parse(line);
  if (call === 'quit') break;
  let reply;
  try {
    reply = { id, result: await page.evaluate(([n, a]) => window.consoleCall(n, a), [call, args ?? null]) };
  } catch (e) {
    reply = { id, error: String(e) };
  }
  process.stdout.write(JSON.stringify(reply) + '\n');
}
await browser.close();
