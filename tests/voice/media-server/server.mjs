// The media server of the voice tests: the signalling of LiveKit's client core on a loopback
// WebSocket (its protobuf messages, from @livekit/protocol), the access tokens veskar-server
// signs, and a relay of the participants' audio and video RTP over real WebRTC (werift).
// It does what the program's calls use and nothing more; see README.md for what it leaves out.
//
//   node server.mjs PORT [HOST]      prints "listening PORT" once it accepts connections
//
// Environment: VESKAR_LIVEKIT_SECRET (the shared secret, required), VESKAR_LIVEKIT_KEY (the key
// the tokens must name, "devkey" when unset), VESKAR_MEDIA_WEBHOOK (veskar-server's webhook
// address, optional), VESKAR_MEDIA_MODULES (the folder holding node_modules, .cache/media-server
// of the checkout when unset), VESKAR_MEDIA_DEBUG=1 for a trace on stderr and VESKAR_MEDIA_SDP=1
// for the session descriptions.
import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import { existsSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = process.env.VESKAR_MEDIA_MODULES || path.join(here, '../../../.cache/media-server');
if (!existsSync(path.join(modules, 'node_modules'))) {
  console.error(`media-server: no packages in ${modules}; run tests/voice/media-server/fetch`);
  process.exit(2);
}
const require = createRequire(path.join(modules, 'package.json'));
const lk = require('@livekit/protocol');
const { WebSocketServer } = require('ws');
const werift = require('werift');
const { RTCPeerConnection, MediaStream, MediaStreamTrack, RtpPacket } = werift;

const port = Number(process.argv[2] || 7880);
const host = process.argv[3] || '127.0.0.1';
const secret = process.env.VESKAR_LIVEKIT_SECRET || '';
const apiKey = process.env.VESKAR_LIVEKIT_KEY || 'devkey';
const webhook = process.env.VESKAR_MEDIA_WEBHOOK || '';
const debug = process.env.VESKAR_MEDIA_DEBUG === '1';
const showSdp = process.env.VESKAR_MEDIA_SDP === '1';
if (!secret) {
  console.error('media-server: VESKAR_LIVEKIT_SECRET is not set');
  process.exit(2);
}
const trace = (...args) => debug && console.error('media-server:', ...args);

// ---- Tokens

const b64url = (buffer) => Buffer.from(buffer).toString('base64url');

// The claims of a valid HS256 token signed with our secret for our key; null otherwise.
function verifyToken(token) {
  const parts = String(token || '').split('.');
  if (parts.length !== 3) return null;
  let header;
  let claims;
  try {
    header = JSON.parse(Buffer.from(parts[0], 'base64url').toString());
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString());
  } catch {
    return null;
  }
  if (header.alg !== 'HS256' || typeof claims !== 'object' || claims === null) return null;
  const expected = createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest();
  const given = Buffer.from(parts[2], 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
  const now = Date.now() / 1000;
  if (claims.iss !== apiKey || typeof claims.exp !== 'number' || claims.exp < now) return null;
  if (typeof claims.nbf === 'number' && claims.nbf > now + 60) return null;
  return claims;
}

function signToken(claims) {
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(claims));
  return `${head}.${body}.${b64url(createHmac('sha256', secret).update(`${head}.${body}`).digest())}`;
}

function bearer(request, url) {
  const header = request.headers.authorization || '';
  if (header.toLowerCase().startsWith('bearer ')) return header.slice(7).trim();
  return url.searchParams.get('access_token') || '';
}

// ---- Rooms

const rooms = new Map(); // name -> { sid, name, people: Map(identity -> Person) }
const newId = (prefix) => prefix + randomBytes(6).toString('hex');
const now = () => Date.now();

function roomOf(name) {
  let room = rooms.get(name);
  if (!room) {
    room = { sid: newId('RM_'), name, people: new Map(), created: Math.floor(now() / 1000) };
    rooms.set(name, room);
  }
  return room;
}

function roomInfo(room) {
  return new lk.Room({ sid: room.sid, name: room.name, numParticipants: room.people.size,
    creationTime: BigInt(room.created) });
}

function participantInfo(person, state = lk.ParticipantInfo_State.ACTIVE) {
  return new lk.ParticipantInfo({
    sid: person.sid, identity: person.identity, name: person.name, state,
    tracks: [...person.published.values()].map((p) => p.info),
    joinedAt: BigInt(Math.floor(person.joined / 1000)), joinedAtMs: BigInt(person.joined),
    version: ++person.version, permission: person.permission, isPublisher: person.published.size > 0,
  });
}

function send(person, message) {
  if (person.ws.readyState !== 1) return;
  trace('→', person.identity, message.case);
  person.ws.send(new lk.SignalResponse({ message }).toBinary());
}

// Tells everyone else in the room, and with `self` the person too, how the person now stands.
function announce(person, state = lk.ParticipantInfo_State.ACTIVE, self = false) {
  const info = participantInfo(person, state);
  for (const other of person.room.people.values())
    if (other !== person || self) send(other, { case: 'update', value: new lk.ParticipantUpdate({ participants: [info] }) });
}

async function notify(event, person, track) {
  if (!webhook) return;
  const body = JSON.stringify({
    event, id: newId('EV_'), createdAt: String(Math.floor(now() / 1000)),
    room: roomInfo(person.room).toJson(),
    participant: participantInfo(person).toJson(),
    ...(track ? { track: track.toJson() } : {}),
  });
  const token = signToken({ iss: apiKey, nbf: Math.floor(now() / 1000) - 5, exp: Math.floor(now() / 1000) + 300,
    sha256: createHash('sha256').update(body).digest('base64') });
  try {
    await fetch(webhook, { method: 'POST', body,
      headers: { 'Content-Type': 'application/webhook+json', Authorization: `Bearer ${token}` } });
  } catch (error) {
    trace('webhook failed', error.message);
  }
}

// ---- Peer connections

const peerConfig = {
  bundlePolicy: 'max-bundle',
  codecs: {
    audio: [werift.useOPUS()],
    video: [werift.useVP8({ rtcpFeedback: [werift.useNACK(), werift.usePLI()] })],
  },
  headerExtensions: {
    audio: [werift.useSdesMid(), werift.useAudioLevelIndication()],
    video: [werift.useSdesMid(), werift.useSdesRTPStreamId(), werift.useRepairedRtpStreamId()],
  },
  iceAdditionalHostAddresses: [host],
};

// Our candidates, named after the first section of the bundle the peer has accepted (werift names
// the first of all, which may be one we rejected).
function trickleOut(person, pc, target) {
  pc.onIceCandidate.subscribe((candidate) => {
    if (!candidate) return;
    const init = candidate.toJSON();
    if (pc.bundleTag !== undefined) {
      init.sdpMid = pc.bundleTag.mid;
      init.sdpMLineIndex = pc.bundleTag.index;
    }
    send(person, { case: 'trickle', value: new lk.TrickleRequest({
      candidateInit: JSON.stringify(init), target }) });
  });
  pc.connectionStateChange.subscribe((state) => trace(person.identity, target, state));
}

function bundleTagOf(sdp) {
  const mids = [...sdp.matchAll(/^a=mid:(\S+)/gm)].map((m) => m[1]);
  const group = /^a=group:BUNDLE (\S+)/m.exec(sdp);
  const mid = group ? group[1] : mids[0];
  return mid === undefined ? undefined : { mid, index: mids.indexOf(mid) };
}

// The layers of a simulcast track, highest first; a track without layers has one, ''.
const layerRank = (rid) => ({ f: 3, h: 2, q: 1 }[rid] ?? 0);

// A packet for one subscriber: its own copy, without the publisher's header extensions (their
// ids belong to the publisher's session); the sender writes its own.
function copyOf(rtp) {
  const copy = RtpPacket.deSerialize(rtp.serialize());
  copy.header.extensions = [];
  copy.header.extension = false;
  return copy;
}

function requestKeyFrame(track) {
  const layer = track.layers.get(track.best);
  if (!layer || now() - track.lastKeyRequest < 300) return;
  track.lastKeyRequest = now();
  track.receiver.sendRtcpPLI(layer.ssrc).catch(() => {});
}

// A media track of the publisher's connection: find what it was announced as, and relay it.
function onPublishedMedia(person, media, transceiver) {
  const track = [...person.published.values()].find((t) => t.cid === media.id)
    ?? [...person.published.values()].find((t) => !t.receiver && t.kind === media.kind);
  if (!track) {
    trace('media for no announced track', media.id);
    return;
  }
  track.receiver = transceiver.receiver;
  track.mid = transceiver.mid;
  const rid = media.rid || '';
  trace('media of', track.info.sid, media.kind, rid ? `layer ${rid}` : '');
  const layer = { ssrc: media.ssrc, last: 0 };
  track.layers.set(rid, layer);
  media.onReceiveRtp.subscribe((rtp, extensions) => {
    track.packets = (track.packets || 0) + 1;
    if (debug && track.packets % 250 === 1) trace('packets of', track.info.sid, rid, track.packets, 'bytes', rtp.payload.length, 'to', track.outputs.size);
    layer.ssrc = rtp.header.ssrc;
    layer.last = now();
    if (track.kind === 'audio') {
      const level = extensions?.[werift.RTP_EXTENSION_URI?.audioLevelIndication ?? 'urn:ietf:params:rtp-hdrext:ssrc-audio-level'];
      if (level && level.level <= 45) track.loud = now();
    }
    // The highest layer that is flowing is the one relayed.
    const best = track.layers.get(track.best);
    if (rid !== track.best && (layerRank(rid) > layerRank(track.best) || !best || now() - best.last > 1000)) {
      track.best = rid;
      requestKeyFrame(track);
    }
    if (rid !== track.best) return;
    for (const out of track.outputs.values()) {
      if (out.rid !== rid) {
        if (out.rid !== undefined) out.media.onSourceChanged.execute(rtp.header);
        out.rid = rid;
      }
      out.media.writeRtp(copyOf(rtp));
    }
  });
}

// The sections of an SDP, each with its mid and whether it is rejected (port 0).
function sectionsOf(sdp) {
  return sdp.split(/\r\n(?=m=)/).map((text, i) => ({ text, head: i === 0,
    mid: /\r\na=mid:(\S+)/.exec(text)?.[1], rejected: /^m=\S+ 0 /.test(text) }));
}

// werift writes a section it answers "inactive" with port 0, which rejects it; the client keeps
// receive-only sections ready for its next tracks and would then drop them and leave the BUNDLE
// in disarray. Such a section is accepted as inactive instead, as media servers do; only what
// the offer itself rejected stays rejected, and out of the BUNDLE group.
function answerFor(offer, answer) {
  const offered = new Map(sectionsOf(offer).map((s) => [s.mid, s]));
  const sections = sectionsOf(answer).map((s) => {
    if (s.head || !s.rejected || offered.get(s.mid)?.rejected !== false) return s;
    return { ...s, text: s.text.replace(/^(m=\S+) 0 /, '$1 9 '), rejected: false };
  });
  const rejected = new Set(sections.filter((s) => s.rejected).map((s) => s.mid));
  return sections.map((s) => s.text).join('\r\n').replace(/^a=group:BUNDLE(.*)$/m, (line, mids) =>
    'a=group:BUNDLE' + mids.split(' ').filter((mid) => mid && !rejected.has(mid)).map((mid) => ' ' + mid).join(''));
}

async function answerPublisher(person, description) {
  if (!person.publisher) {
    person.publisher = new RTCPeerConnection(peerConfig);
    trickleOut(person, person.publisher, lk.SignalTarget.PUBLISHER);
    person.publisher.ontrack = ({ track, transceiver }) => onPublishedMedia(person, track, transceiver);
  }
  const pc = person.publisher;
  if (showSdp) console.error('OFFER\n' + description.sdp);
  // werift hands an inactive section's transceiver to the next new section, taking it from its
  // own mid; here every section keeps its own.
  for (const transceiver of pc.getTransceivers()) transceiver.usedForSender = true;
  await pc.setRemoteDescription({ type: 'offer', sdp: description.sdp });
  await pc.setLocalDescription(await pc.createAnswer());
  const answer = answerFor(description.sdp, pc.localDescription.sdp);
  pc.bundleTag = bundleTagOf(answer);
  if (showSdp) console.error('ANSWER\n' + answer);
  send(person, { case: 'answer', value: new lk.SessionDescription({
    type: 'answer', sdp: answer, id: description.id }) });
  // A track whose section no longer sends has been unpublished.
  for (const track of [...person.published.values()]) {
    if (!track.mid) continue;
    const section = description.sdp.split(/\r?\nm=/).find((s) => new RegExp(`\\r?\\na=mid:${track.mid}\\r?\\n`).test(`\n${s}\n`));
    if (!section || /^\S+ 0 /.test(section) || /a=(inactive|recvonly)/.test(section)) unpublish(person, track);
  }
}

// The subscriber connection is offered by us, one negotiation at a time.
async function negotiateSubscriber(person) {
  if (person.gone) return;
  if (person.offering) {
    person.offerAgain = true;
    return;
  }
  person.offering = true;
  person.offerAgain = false;
  const pc = person.subscriber;
  await pc.setLocalDescription(await pc.createOffer());
  pc.bundleTag = bundleTagOf(pc.localDescription.sdp);
  if (showSdp) console.error('SUBSCRIBER OFFER\n' + pc.localDescription.sdp);
  send(person, { case: 'offer', value: new lk.SessionDescription({
    type: 'offer', sdp: pc.localDescription.sdp, id: ++person.offerId }) });
}

async function subscriberAnswered(person, description) {
  if (!person.offering) return;
  await person.subscriber.setRemoteDescription({ type: 'answer', sdp: description.sdp });
  person.offering = false;
  if (person.offerAgain) await negotiateSubscriber(person);
}

function subscribe(person, track) {
  if (person.gone || !person.permission.canSubscribe || track.outputs.has(person.sid)) return;
  const media = new MediaStreamTrack({ kind: track.kind });
  const transceiver = person.subscriber.addTransceiver(media, { direction: 'sendonly',
    streams: [new MediaStream({ id: `${track.owner.sid}|${track.info.sid}` })] });
  transceiver.sender.trackId = track.info.sid;
  media.id = track.info.sid;
  transceiver.sender.onRtcp.subscribe((packet) => {
    if (packet.type === 206) requestKeyFrame(track); // a picture loss or full intra request
  });
  track.outputs.set(person.sid, { person, media, transceiver, rid: undefined });
  if (track.kind === 'video')
    for (const delay of [300, 1000, 2000]) setTimeout(() => requestKeyFrame(track), delay);
  negotiateSubscriber(person).catch((error) => trace('offer failed', error.message));
}

function unsubscribe(out) {
  out.media.stop();
  if (!out.person.gone) {
    out.person.subscriber.removeTrack(out.transceiver.sender);
    negotiateSubscriber(out.person).catch((error) => trace('offer failed', error.message));
  }
}

function unpublish(person, track) {
  if (!person.published.delete(track.info.sid)) return;
  for (const out of track.outputs.values()) unsubscribe(out);
  track.outputs.clear();
  send(person, { case: 'trackUnpublished', value: new lk.TrackUnpublishedResponse({ trackSid: track.info.sid }) });
  announce(person);
  notify('track_unpublished', person, track.info);
}

// ---- Signalling

function onAddTrack(person, request) {
  if (!person.permission.canPublish) {
    trace('refused add_track without the right to publish');
    return;
  }
  const kind = request.type === lk.TrackType.VIDEO ? 'video' : 'audio';
  const info = new lk.TrackInfo({
    sid: newId('TR_'), type: request.type, name: request.name, muted: request.muted,
    width: request.width, height: request.height, source: request.source, layers: request.layers,
    simulcast: request.layers.length > 1 || request.simulcastCodecs.some((c) => c.layers.length > 1),
    disableDtx: request.disableDtx, stereo: request.stereo,
    mimeType: kind === 'video' ? 'video/VP8' : 'audio/opus', stream: request.stream,
  });
  const track = { info, cid: request.cid, kind, owner: person, layers: new Map(), best: undefined,
    outputs: new Map(), receiver: null, mid: null, loud: 0, lastKeyRequest: 0 };
  person.published.set(info.sid, track);
  send(person, { case: 'trackPublished', value: new lk.TrackPublishedResponse({ cid: request.cid, track: info }) });
  announce(person);
  for (const other of person.room.people.values()) if (other !== person) subscribe(other, track);
  notify('track_published', person, info);
}

function onMute(person, request) {
  const track = person.published.get(request.sid);
  if (!track || track.info.muted === request.muted) return;
  track.info.muted = request.muted;
  announce(person);
  notify(request.muted ? 'track_muted' : 'track_unmuted', person, track.info);
}

// Who speaks, from the audio level the publishers write into every packet; sent when it changes.
function updateSpeakers(room) {
  const speakers = [];
  for (const person of room.people.values()) {
    const speaking = [...person.published.values()].some((t) => t.kind === 'audio' && !t.info.muted && now() - t.loud < 500);
    if (speaking !== person.speaking) {
      person.speaking = speaking;
      speakers.push(new lk.SpeakerInfo({ sid: person.sid, level: speaking ? 0.5 : 0, active: speaking }));
    }
  }
  if (speakers.length === 0) return;
  for (const person of room.people.values())
    send(person, { case: 'speakersChanged', value: new lk.SpeakersChanged({ speakers }) });
}
setInterval(() => rooms.forEach(updateSpeakers), 200).unref();

async function onSignal(person, data) {
  let request;
  try {
    request = lk.SignalRequest.fromBinary(new Uint8Array(data));
  } catch {
    trace('unreadable signal from', person.identity);
    return;
  }
  const { case: kind, value } = request.message;
  trace('←', person.identity, kind);
  switch (kind) {
    case 'offer': return answerPublisher(person, value);
    case 'answer': return subscriberAnswered(person, value);
    case 'trickle': {
      const pc = value.target === lk.SignalTarget.SUBSCRIBER ? person.subscriber : person.publisher;
      if (pc && value.candidateInit) await pc.addIceCandidate(JSON.parse(value.candidateInit)).catch(() => {});
      return;
    }
    case 'addTrack': return onAddTrack(person, value);
    case 'mute': return onMute(person, value);
    case 'pingReq':
      return send(person, { case: 'pongResp', value: new lk.Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(now()) }) });
    case 'ping': return send(person, { case: 'pong', value: BigInt(now()) });
    case 'leave': return leave(person);
    default: return undefined; // subscription settings, layers, metadata: not used by the program
  }
}

// The person is out of the room: told to others, connections closed. With `reason`, the server
// sends them away first.
function leave(person, reason) {
  if (person.gone) return;
  person.gone = true;
  if (reason !== undefined)
    send(person, { case: 'leave', value: new lk.LeaveRequest({ canReconnect: false, reason,
      action: lk.LeaveRequest_Action.DISCONNECT }) });
  const room = person.room;
  room.people.delete(person.identity);
  for (const track of person.published.values()) {
    for (const out of track.outputs.values()) unsubscribe(out);
    track.outputs.clear();
  }
  for (const other of room.people.values())
    for (const track of other.published.values()) {
      const out = track.outputs.get(person.sid);
      if (out) {
        out.media.stop();
        track.outputs.delete(person.sid);
      }
    }
  announce(person, lk.ParticipantInfo_State.DISCONNECTED);
  notify('participant_left', person);
  person.publisher?.close().catch(() => {});
  person.subscriber.close().catch(() => {});
  if (reason !== undefined) setTimeout(() => person.ws.close(), 100);
  else person.ws.close();
  if (room.people.size === 0) rooms.delete(room.name);
}

function join(ws, claims, url) {
  const video = claims.video || {};
  const room = roomOf(video.room);
  const identity = String(claims.sub);
  const earlier = room.people.get(identity);
  if (earlier) leave(earlier, lk.DisconnectReason.DUPLICATE_IDENTITY);
  const person = {
    sid: newId('PA_'), identity, name: String(claims.name || ''), room, ws, version: 0,
    joined: now(), published: new Map(), speaking: false, gone: false,
    permission: new lk.ParticipantPermission({ canPublish: video.canPublish !== false,
      canSubscribe: video.canSubscribe !== false, canPublishData: video.canPublishData !== false }),
    publisher: null, subscriber: new RTCPeerConnection(peerConfig),
    offering: false, offerAgain: false, offerId: 0,
  };
  trickleOut(person, person.subscriber, lk.SignalTarget.SUBSCRIBER);
  room.people.set(identity, person);
  const others = [...room.people.values()].filter((p) => p !== person);
  send(person, { case: 'join', value: new lk.JoinResponse({
    room: roomInfo(room), participant: participantInfo(person),
    otherParticipants: others.map((p) => participantInfo(p)),
    serverVersion: '1.9.0', subscriberPrimary: false, pingTimeout: 15, pingInterval: 5,
    serverInfo: new lk.ServerInfo({ edition: lk.ServerInfo_Edition.Standard, version: '1.9.0', protocol: 16 }),
  }) });
  announce(person);
  notify('participant_joined', person);
  if (url.searchParams.get('auto_subscribe') !== '0')
    for (const other of others) for (const track of other.published.values()) subscribe(person, track);
  ws.on('message', (data) => onSignal(person, data).catch((error) => trace('signal failed', error.message)));
  ws.on('close', () => leave(person));
  trace('joined', identity, 'to', room.name);
}

// ---- HTTP: the signalling upgrade, token validation and the room service the server calls

function reply(response, status, body, type = 'text/plain') {
  response.writeHead(status, { 'Content-Type': type });
  response.end(body);
}

function readBody(request) {
  return new Promise((resolve) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks).toString()));
  });
}

async function roomService(request, response, method) {
  const claims = verifyToken(bearer(request, new URL(request.url, 'http://x')));
  let body;
  try {
    body = JSON.parse(await readBody(request));
  } catch {
    return reply(response, 400, JSON.stringify({ code: 'malformed', msg: 'bad body' }), 'application/json');
  }
  if (!claims?.video?.roomAdmin || claims.video.room !== body.room)
    return reply(response, 401, JSON.stringify({ code: 'unauthenticated', msg: 'no admin right' }), 'application/json');
  const person = rooms.get(body.room)?.people.get(body.identity);
  if (!person)
    return reply(response, 404, JSON.stringify({ code: 'not_found', msg: 'participant not found' }), 'application/json');
  if (method === 'RemoveParticipant') {
    leave(person, lk.DisconnectReason.PARTICIPANT_REMOVED);
  } else if (method === 'UpdateParticipant') {
    const p = body.permission || {};
    if (typeof p.canPublish === 'boolean') person.permission.canPublish = p.canPublish;
    if (typeof p.canSubscribe === 'boolean') person.permission.canSubscribe = p.canSubscribe;
    if (typeof p.canPublishData === 'boolean') person.permission.canPublishData = p.canPublishData;
    announce(person, lk.ParticipantInfo_State.ACTIVE, true);
  } else {
    return reply(response, 404, JSON.stringify({ code: 'bad_route', msg: method }), 'application/json');
  }
  return reply(response, 200, '{}', 'application/json');
}

// Test control, on loopback only: cut a participant's connections without a word, as a network
// failure would.
function drop(identity) {
  for (const room of rooms.values()) {
    const person = room.people.get(identity);
    if (!person) continue;
    person.ws.terminate();
    return true;
  }
  return false;
}

const server = http.createServer(async (request, response) => {
  const url = new URL(request.url, 'http://x');
  if (request.method === 'POST' && url.pathname.startsWith('/twirp/livekit.RoomService/'))
    return roomService(request, response, url.pathname.split('/').pop());
  if (request.method === 'POST' && url.pathname === '/test/drop')
    return reply(response, drop(url.searchParams.get('identity')) ? 200 : 404, '');
  if (url.pathname === '/rtc/validate' || url.pathname === '/rtc/v1/validate') {
    return verifyToken(bearer(request, url)) ? reply(response, 200, 'success')
      : reply(response, 401, 'invalid token');
  }
  return reply(response, 404, 'not found');
});

const sockets = new WebSocketServer({ noServer: true });
server.on('upgrade', (request, socket, head) => {
  const url = new URL(request.url, 'http://x');
  // Only the path with two peer connections: the client falls back to it on a 404.
  if (url.pathname !== '/rtc') {
    socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n');
    return;
  }
  const claims = verifyToken(bearer(request, url));
  if (!claims || !claims.video?.roomJoin || !claims.video?.room || !claims.sub) {
    socket.end('HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n');
    return;
  }
  sockets.handleUpgrade(request, socket, head, (ws) => {
    // A session cannot be resumed here: the client is told to join again from scratch.
    if (url.searchParams.get('reconnect') === '1') {
      ws.send(new lk.SignalResponse({ message: { case: 'leave', value: new lk.LeaveRequest({
        canReconnect: true, reason: lk.DisconnectReason.STATE_MISMATCH,
        action: lk.LeaveRequest_Action.RECONNECT }) } }).toBinary());
      setTimeout(() => ws.close(), 100);
      return;
    }
    join(ws, claims, url);
  });
});

server.listen(port, host, () => console.log(`listening ${server.address().port}`));
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
