// A WebSocket peer built on Node's ws package, driven by the tests of
// ZevWebSock over its standard input and output, one JSON object a line.
//
//   node peer.js server [--echo]       listens on 127.0.0.1, a port the system
//                                      chooses; serves one connection at a time
//   node peer.js client URL [--echo]   connects to URL
//
// Events written to standard output:
//   {"event":"listening","port":N}                      (server)
//   {"event":"connection","url":...,"headers":{...}}    (server: the request)
//   {"event":"open","headers":{...}}                    (client: the response)
//   {"event":"message","binary":B,"size":N,"hash":H,"text":T}
//                                      hash: FNV-1a 32 of the bytes; text only
//                                      for text messages of at most 256 bytes
//   {"event":"pong","data":"..."}
//   {"event":"close","code":N,"reason":"..."}
//   {"event":"error","message":"..."}
//   {"event":"done","cmd":"..."}       after each command has been carried out
//
// Commands read from standard input:
//   {"cmd":"send","binary":B,"size":N}               payload Pattern(N)
//   {"cmd":"send","binary":false,"text":"..."}      a given text
//   {"cmd":"sendFragmented","binary":B,"parts":[n1,n2,...]}
//                                      Pattern(n1+n2+...) in frames of those sizes
//   {"cmd":"ping","data":"..."}
//   {"cmd":"close","code":N,"reason":"..."}
//   {"cmd":"exit"}
// With --echo every message received is sent back as it came.
//
// Pattern(n): byte i is "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36], so a
// pattern is valid UTF-8 text and the same bytes for text and binary.
'use strict';

const readline = require('readline');
const WebSocket = require('ws');

const ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';

function pattern(size, offset = 0) {
    const buf = Buffer.allocUnsafe(size);
    for (let i = 0; i < size; ++i) buf[i] = ALPHABET.charCodeAt((i + offset) % 36);
    return buf;
}

function fnv1a(buf) {
    let h = 0x811c9dc5;
    for (let i = 0; i < buf.length; ++i) {
        h ^= buf[i];
        h = Math.imul(h, 0x01000193) >>> 0;
    }
    return h >>> 0;
}

function emit(obj) {
    process.stdout.write(JSON.stringify(obj) + '\n');
}

const args = process.argv.slice(2);
const mode = args[0];
const echo = args.includes('--echo');
let socket = null;
const pending = [];

function attach(ws) {
    socket = ws;
    ws.on('message', (data, isBinary) => {
        const msg = { event: 'message', binary: isBinary, size: data.length, hash: fnv1a(data) };
        if (!isBinary && data.length <= 256) msg.text = data.toString('utf8');
        emit(msg);
        if (echo) ws.send(data, { binary: isBinary });
    });
    ws.on('pong', (data) => emit({ event: 'pong', data: data.toString('utf8') }));
    ws.on('close', (code, reason) => {
        emit({ event: 'close', code, reason: reason.toString('utf8') });
        socket = null;
    });
    if (mode === 'server') ws.on('error', (err) => emit({ event: 'error', message: String(err.message) }));
    while (pending.length) run(pending.shift());
}

function sendAll(ws, frames, done) {
    // Each frame waits for the previous one to be handed to the socket.
    const next = (i) => {
        if (i === frames.length) return done();
        const [data, opts] = frames[i];
        ws.send(data, opts, (err) => (err ? emit({ event: 'error', message: String(err.message) }) : next(i + 1)));
    };
    next(0);
}

function run(cmd) {
    if (cmd.cmd === 'exit') process.exit(0);
    if (!socket) {
        pending.push(cmd);
        return;
    }
    const done = () => emit({ event: 'done', cmd: cmd.cmd });
    switch (cmd.cmd) {
    case 'send': {
        const data = cmd.text !== undefined ? Buffer.from(cmd.text, 'utf8') : pattern(cmd.size);
        sendAll(socket, [[data, { binary: !!cmd.binary }]], done);
        break;
    }
    case 'sendFragmented': {
        let offset = 0;
        const frames = cmd.parts.map((n, i) => {
            const frame = [pattern(n, offset), { binary: !!cmd.binary, fin: i === cmd.parts.length - 1 }];
            offset += n;
            return frame;
        });
        sendAll(socket, frames, done);
        break;
    }
    case 'ping':
        socket.ping(Buffer.from(cmd.data || '', 'utf8'), undefined, done);
        break;
    case 'close':
        socket.close(cmd.code, cmd.reason);
        done();
        break;
    default:
        emit({ event: 'error', message: 'unknown command ' + cmd.cmd });
    }
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
    if (line.trim()) run(JSON.parse(line));
});
process.stdin.on('end', () => process.exit(0));

if (mode === 'server') {
    const server = new WebSocket.WebSocketServer({ host: '127.0.0.1', port: 0, maxPayload: 64 * 1024 * 1024 });
    server.on('listening', () => emit({ event: 'listening', port: server.address().port }));
    server.on('connection', (ws, req) => {
        emit({ event: 'connection', url: req.url, headers: req.headers });
        attach(ws);
    });
    server.on('error', (err) => emit({ event: 'error', message: String(err.message) }));
} else if (mode === 'client') {
    const ws = new WebSocket(args[1], { maxPayload: 64 * 1024 * 1024 });
    ws.on('upgrade', (res) => emit({ event: 'open', headers: res.headers }));
    ws.on('open', () => attach(ws));
    ws.on('error', (err) => emit({ event: 'error', message: String(err.message) }));
    ws.on('unexpected-response', (req, res) => emit({ event: 'error', message: 'status ' + res.statusCode }));
} else {
    emit({ event: 'error', message: 'usage: peer.js server|client URL [--echo]' });
    process.exit(2);
}
