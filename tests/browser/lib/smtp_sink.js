// A small SMTP server on 127.0.0.1 that accepts every mail (or refuses each
// sender with the reply given as refuse) and keeps each session's commands
// and message text for the test to read.
'use strict';

const net = require('node:net');

class SmtpSink {
  constructor({ refuse } = {}) {
    this.refuse = refuse;
    this.sessions = [];
    this.server = net.createServer((socket) => this.serve(socket));
  }

  listen() {
    // Never keeps the test process alive by itself.
    return new Promise((resolve) => this.server.listen(0, '127.0.0.1', () => resolve(this))).then(() => {
      this.server.unref();
      return this;
    });
  }

  get port() {
    return this.server.address().port;
  }

  serve(socket) {
    socket.unref();
    const session = { commands: [], data: '', auth: [] };
    this.sessions.push(session);
    let buffer = '';
    let inData = false;
    let authStep = null;
    socket.setEncoding('latin1');
    socket.setTimeout(30000, () => socket.destroy());
    const reply = (line) => socket.write(`${line}\r\n`);
    reply('220 sink.localdomain ESMTP ready');
    socket.on('data', (chunk) => {
      buffer += chunk;
      for (;;) {
        if (inData) {
          const end = buffer.indexOf('\r\n.\r\n');
          if (end < 0) return;
          session.data += buffer.slice(0, end + 2);
          buffer = buffer.slice(end + 5);
          inData = false;
          reply('250 2.0.0 queued');
          continue;
        }
        const eol = buffer.indexOf('\r\n');
        if (eol < 0) return;
        const line = buffer.slice(0, eol);
        buffer = buffer.slice(eol + 2);
        if (authStep) {
          session.auth.push(Buffer.from(line, 'base64').toString('latin1'));
          if (authStep === 'user') {
            authStep = 'password';
            reply('334 UGFzc3dvcmQ6');
          } else {
            authStep = null;
            reply('235 2.7.0 accepted');
          }
          continue;
        }
        session.commands.push(line);
        const verb = line.split(' ')[0].toUpperCase();
        if (verb === 'EHLO') reply('250-sink.localdomain\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME');
        else if (verb === 'HELO') reply('250 sink.localdomain');
        else if (verb === 'AUTH') {
          const [, mechanism, initial] = line.split(' ');
          if (mechanism.toUpperCase() === 'PLAIN' && initial) {
            session.auth.push(...Buffer.from(initial, 'base64').toString('latin1').split('\0').slice(1));
            reply('235 2.7.0 accepted');
          } else if (mechanism.toUpperCase() === 'LOGIN') {
            if (initial) {
              session.auth.push(Buffer.from(initial, 'base64').toString('latin1'));
              authStep = 'password';
              reply('334 UGFzc3dvcmQ6');
            } else {
              authStep = 'user';
              reply('334 VXNlcm5hbWU6');
            }
          } else reply('504 5.5.4 unrecognised mechanism');
        } else if (verb === 'MAIL' && this.refuse) {
          reply(this.refuse);
        } else if (verb === 'DATA') {
          inData = true;
          reply('354 end data with <CR><LF>.<CR><LF>');
        } else if (verb === 'QUIT') {
          reply('221 2.0.0 bye');
          socket.end();
          return;
        } else reply('250 2.0.0 ok');
      }
    });
    socket.on('error', () => {});
  }

  close() {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

module.exports = { SmtpSink };
