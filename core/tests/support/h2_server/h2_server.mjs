// A loopback HTTPS stand-in that speaks HTTP/2 (and HTTP/1.1 to clients that offer nothing else), for the tests and
// benchmarks of connections opened ahead. Started by H2Server (h2_server.h):
//   node h2_server.mjs <cert.pem> <key.pem> <host> <handshake delay ms> <reply body> <first|every>
// It prints "port <n>" once it listens, "tcp" for every connection it accepts, "conn" for every connection whose TLS
// handshake is done, "settings" for every HTTP/2 connection whose settings it has read and whose answer (its own
// settings and the acknowledgement) it has written, and "req <method> <path> <protocol>" for every request, each on a
// line of its own, and answers every request with 200 and the reply body as JSON. It ends when its standard input
// closes.
import fs from 'node:fs';
import http2 from 'node:http2';
import net from 'node:net';

const [cert, key, host, delayText, body, delayed] = process.argv.slice(2);
const delay = Number(delayText) || 0;
let accepted = 0;
const server = http2.createSecureServer({cert: fs.readFileSync(cert), key: fs.readFileSync(key), allowHTTP1: true});
server.on('secureConnection', () => process.stdout.write('conn\n'));
// Node writes the frames a read left pending (its settings, the acknowledgement) from a native immediate queued
// during that read, and native immediates run before the script's.
server.on('session', (session) => session.once('remoteSettings', () => {
  setImmediate(() => process.stdout.write('settings\n'));
}));
server.on('request', (req, res) => {
  process.stdout.write(`req ${req.method} ${req.url} ${req.httpVersion}\n`);
  req.resume();
  req.on('end', () => {
    res.writeHead(200, {'content-type': 'application/json'});
    res.end(body);
  });
});
// The handshake begins only after the delay: the TCP connection is accepted here and handed to the TLS server then.
const front = net.createServer((socket) => {
  process.stdout.write('tcp\n');
  socket.pause();
  accepted += 1;
  setTimeout(() => server.emit('connection', socket), delayed === 'first' && accepted > 1 ? 0 : delay);
});
front.listen(0, host, () => process.stdout.write(`port ${front.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
