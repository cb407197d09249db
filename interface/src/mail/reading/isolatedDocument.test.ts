import { describe, expect, it } from "vitest";
import { FRAME_MAX_HEIGHT, FRAME_MIN_HEIGHT, frameHeightOf, isFromFrame } from "./isolatedDocument";

describe("frameHeightOf", () => {
  it.each<[string, unknown, number | null]>([
    ["a reported height", { frameHeight: 640 }, 640],
    ["a fraction, rounded up", { frameHeight: 640.2 }, 641],
    ["nothing tall, at least the least", { frameHeight: 0 }, FRAME_MIN_HEIGHT],
    ["an endless document, at most the most", { frameHeight: 1e12 }, FRAME_MAX_HEIGHT],
    ["not a number", { frameHeight: "640" }, null],
    ["infinity", { frameHeight: Infinity }, null],
    ["NaN", { frameHeight: NaN }, null],
    ["another message", { printed: true }, null],
    ["an inherited field", Object.create({ frameHeight: 640 }) as unknown, null],
    ["a plain number", 640, null],
    ["null", null, null],
  ])("%s", (_, data, expected) => {
    expect(frameHeightOf(data)).toBe(expected);
  });
});

describe("isFromFrame", () => {
  const frame = document.createElement("iframe");
  document.body.append(frame);
  const other = document.createElement("iframe");
  document.body.append(other);
  const event = (source: Window | null, origin: string) =>
    new MessageEvent("message", { source, origin, data: { frameHeight: 1 } });

  it("believes only the frame's own window with an opaque origin", () => {
    expect(isFromFrame(event(frame.contentWindow, "null"), frame)).toBe(true);
    expect(isFromFrame(event(other.contentWindow, "null"), frame)).toBe(false);
    expect(isFromFrame(event(frame.contentWindow, "https://evil.test"), frame)).toBe(false);
    expect(isFromFrame(event(window, "null"), frame)).toBe(false);
    expect(isFromFrame(event(frame.contentWindow, "null"), null)).toBe(false);
  });
});
