#!/usr/bin/env node
// Dumps a JAM message base as JSON, read by the fidonet-jam package alone.
// Usage: node dump-jam.js BASEPATH   (BASEPATH without extension)
//
// Every text is given as the hex of its bytes, so that CP437 and control
// bytes pass unchanged: {"fixedHeader": {...}, "lastreads": [...],
// "messages": [{header fields, "decoded": {...}, "kludges": [...],
// "subfields": [...], "text": hex}]}
'use strict';

const JAM = require('fidonet-jam');

const base = process.argv[2];
if (!base) {
  console.error('usage: dump-jam.js BASEPATH');
  process.exit(2);
}

// Bytes pass through this encoding one to one.
const options = { defaultEncoding: 'latin1', useDefaultIfUnknown: true };
const hex = (s) => Buffer.from(s, 'latin1').toString('hex');

const fail = (err) => {
  console.error(err.stack || String(err));
  process.exit(1);
};

const echobase = JAM(base);

const decodeAll = (headers, done) => {
  const messages = [];
  const next = (i) => {
    if (i >= headers.length) return done(messages);
    const h = headers[i];
    echobase.decodeMessage(h, options, (err, text) => {
      if (err) return fail(err);
      const d = echobase.decodeHeader(h, options);
      const decoded = {};
      for (const key of ['from', 'to', 'subj', 'origAddr', 'toAddr', 'msgid', 'replyid', 'pid',
                         'seenby', 'path', 'timezone']) {
        if (d[key] !== undefined) decoded[key] = hex(d[key]);
      }
      const kludges = echobase.decodeKludges(h, options);
      messages.push({
        MessageNumber: h.MessageNumber,
        Attribute: h.Attribute,
        DateWritten: h.DateWritten,
        DateProcessed: h.DateProcessed,
        ReplyTo: h.ReplyTo,
        Reply1st: h.Reply1st,
        ReplyNext: h.ReplyNext,
        MSGIDcrc: h.MSGIDcrc,
        REPLYcrc: h.REPLYcrc,
        origTime: d.origTime.slice(0, 6),
        procTime: d.procTime.slice(0, 6),
        decoded: decoded,
        kludges: kludges === '' ? [] : kludges.split('\n').map(hex),
        subfields: h.Subfields.map((sf) => ({ LoID: sf.LoID, data: sf.Buffer.toString('hex') })),
        text: hex(text),
      });
      next(i + 1);
    });
  };
  next(0);
};

echobase.readFixedHeaderInfoStruct((err) => {
  if (err) return fail(err);
  const fixed = echobase.fixedHeader;
  echobase.readJLR((err) => {
    if (err) return fail(err);
    echobase.readAllHeaders((err, headers) => {
      if (err) return fail(err);
      decodeAll(headers, (messages) => {
        const out = {
          fixedHeader: {
            activemsgs: fixed.activemsgs,
            basemsgnum: fixed.basemsgnum,
            modcounter: fixed.modcounter,
          },
          lastreads: echobase.lastreads,
          messages: messages,
        };
        process.stdout.write(JSON.stringify(out) + '\n');
      });
    });
  });
});
