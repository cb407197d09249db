/*
 * Tests the host from inside its own page, as JavaScript held in a C++ string. Each check awaits
 * its body and reports a pass, or the thrown error's message, to the self-test plugin, so one
 * failure does not stop the next check. The checks run strictly in order and share the page, its
 * session storage and the plugin's running records, so a check must clean up its own elements and
 * use addresses of its own. The last call asks the host to exit; if it is not reached, the
 * watchdog ends the run.
 */
#include "selftest_script.h"

// The raw string ends at the first closing bracket followed by JS and a quote, so the script must
// not contain that; backslashes reach JavaScript unchanged. readAll() takes the last byte of each
// chunk as a flag: 104, 105, 0 adds two bytes, and a final 1 ends the body, with that chunk's
// other bytes ignored. expectRefused() also tests the message, so an unrelated error is no pass.
// The large-answer check expects 3145733 + 200003 + 131077 = 3476813 bytes handed over, without
// the 1000-byte answer. Polling loops must together fit the watchdog's 60 seconds.
const char* const kSelftestScript = R"JS((async () => {
  "use strict";
  const host = window.__CORVANE_HOST__;
  if (!host) return;
  const report = (name, ok, detail) =>
    host.invoke("plugin:selftest|report", { name, ok, detail: String(detail ?? "") });
  const check = async (name, body) => {
    try {
      await report(name, true, await body());
    } catch (e) {
      await report(name, false, (e && e.message) || String(e));
    }
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const expectRefused = async (command, args, pattern) => {
    try {
      await host.invoke(command, args);
    } catch (e) {
      if (pattern.test(e.message)) return e.message;
      throw new Error("refused for the wrong reason: " + e.message);
    }
    throw new Error(command + " was allowed");
  };
  const readAll = async (bodyRid) => {
    const parts = [];
    for (;;) {
      const chunk = await host.invoke("plugin:http|fetch_read_body", { rid: bodyRid });
      if (!(chunk instanceof Uint8Array)) throw new Error("a body chunk is not raw bytes");
      if (chunk[chunk.length - 1] === 1) break;
      parts.push(chunk.subarray(0, chunk.length - 1));
    }
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  };
  const request = async (clientConfig) => {
    const rid = await host.invoke("plugin:http|fetch", { clientConfig });
    const head = await host.invoke("plugin:http|fetch_send", { rid });
    return { head, body: await readAll(head.rid) };
  };

  await check("the built interface loads from the asset table", async () => {
    for (let i = 0; i < 200 && !document.getElementById("root")?.childElementCount; i++) await sleep(50);
    if (!document.getElementById("root")?.childElementCount) throw new Error("#root stayed empty");
    if (document.title !== "corvane") throw new Error("title is " + document.title);
    if (location.protocol !== "app:" || location.host !== "localhost") throw new Error("page is " + location.href);
    const script = document.querySelector('script[type="module"]');
    if (!script || !script.src.startsWith("app://localhost/assets/")) throw new Error("no module script");
    return script.src;
  });

  await check("the window opens centred at 1200 x 820", async () => {
    if (window.innerWidth !== 1200 || window.innerHeight !== 820) {
      throw new Error("inner size " + window.innerWidth + " x " + window.innerHeight);
    }
    const x = (screen.width - 1200) / 2;
    const y = (screen.height - 820) / 2;
    if (Math.abs(window.screenX - x) > 1 || Math.abs(window.screenY - y) > 1) {
      throw new Error("at " + window.screenX + ", " + window.screenY + " on a " + screen.width + " x " + screen.height + " screen");
    }
  });

  await check("a path outside the table answers 404", async () => {
    const response = await fetch("/assets/not-in-the-table.js");
    if (response.status !== 404) throw new Error("status " + response.status);
  });

  await check("bytes make an HTTPS round trip through the host", async () => {
    const sent = new Uint8Array(300000);
    for (let i = 0; i < sent.length; i++) sent[i] = (i * 7) & 0xff;
    const { head, body } = await request({
      method: "POST",
      url: host.serverBaseUrl + "/echo",
      headers: [["content-type", "application/octet-stream"]],
      data: sent,
    });
    if (head.status !== 200 || head.statusText !== "OK") throw new Error("status " + head.status);
    if (body.length !== sent.length || body.some((b, i) => b !== sent[i])) {
      throw new Error("the echoed body differs (" + body.length + " bytes)");
    }
    return body.length + " bytes";
  });

  await check("large byte answers reach the page whole, handed over apart from the answer", async () => {
    const before = await host.invoke("plugin:selftest|handed", {});
    const fetchBytes = async (size) => {
      const bytes = await host.invoke("plugin:selftest|bytes", { size });
      if (!(bytes instanceof Uint8Array) || bytes.length !== size) {
        throw new Error("an answer of " + size + " bytes came as " + (bytes && bytes.length));
      }
      for (let i = 0; i < size; i++) {
        if (bytes[i] !== ((i * 7 + size) & 0xff)) throw new Error("byte " + i + " of " + size + " differs");
      }
    };
    // One large and one small answer, then two large ones at once that are
    // carried in the memory the first one used.
    await fetchBytes(3 * 1024 * 1024 + 5);
    await fetchBytes(1000);
    await Promise.all([fetchBytes(200003), fetchBytes(131077)]);
    const handed = (await host.invoke("plugin:selftest|handed", {})) - before;
    // Only the large answers go apart; the small one stays in its answer.
    if (handed !== 3 * 1024 * 1024 + 5 + 200003 + 131077) throw new Error(handed + " bytes were handed over");
    return handed + " bytes handed over";
  });

  await check("a redirect is followed and the final URL reported", async () => {
    const { head, body } = await request({ method: "GET", url: host.serverBaseUrl + "/redirect", headers: [] });
    if (head.url !== host.serverBaseUrl + "/hello") throw new Error("final url " + head.url);
    if (new TextDecoder().decode(body) !== "hello") throw new Error("body differs");
  });

  await check("a foreign origin is refused", () =>
    expectRefused("plugin:http|fetch",
      { clientConfig: { method: "GET", url: "https://example.com/", headers: [] } }, /not allowed/));

  await check("plain http to the server is refused", () =>
    expectRefused("plugin:http|fetch",
      { clientConfig: { method: "GET", url: host.serverBaseUrl.replace("https:", "http:") + "/hello", headers: [] } },
      /not allowed/));

  await check('"plugin:process|exit" is refused', () =>
    expectRefused("plugin:process|exit", {}, /not allowed/));

  await check("the keyring answers or fails clearly", async () => {
    try {
      const value = await host.invoke("plugin:keyring|get", { key: "selftest.absent" });
      if (value !== null && typeof value !== "string") throw new Error("unexpected answer");
      return "answered";
    } catch (e) {
      if (!/keyring/.test(e.message)) throw e;
      return e.message;
    }
  });

  await check("the interface's update check reaches the server through the host", async () => {
    for (let i = 0; i < 100; i++) {
      const { body } = await request({ method: "GET", url: host.serverBaseUrl + "/selftest/manifest-requests", headers: [] });
      if (Number(new TextDecoder().decode(body)) > 0) return;
      await sleep(100);
    }
    throw new Error("the release manifest was never requested");
  });

  await check("the interface's sign-in runs through hostFetch: form body, redirect, final URL", async () => {
    let email = null;
    for (let i = 0; i < 100 && !email; i++) {
      email = document.querySelector('form input[type="email"]');
      if (!email) await sleep(100);
    }
    const password = document.querySelector('form input[type="password"]');
    if (!email || !password) throw new Error("no sign-in form on " + location.pathname);
    const type = (input, value) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    type(email, "selftest@example.test");
    type(password, "not-a-real-password");
    email.form.requestSubmit();
    for (let i = 0; i < 100; i++) {
      const { body } = await request({ method: "GET", url: host.serverBaseUrl + "/selftest/signin", headers: [] });
      const seen = JSON.parse(new TextDecoder().decode(body));
      if (seen.token) {
        const a = seen.authorize || {};
        if (!a.contentType.startsWith("application/x-www-form-urlencoded")) throw new Error("form sent as " + a.contentType);
        if (a.username !== "selftest@example.test" || a.method !== "S256") throw new Error("form fields differ");
        if (seen.token.code !== "selftest-code" || !seen.token.verifier) throw new Error("code not taken from the final URL");
        return;
      }
      await sleep(100);
    }
    throw new Error("the sign-in never reached the token exchange");
  });

  await check("a frame cannot load an outside address", async () => {
    const frame = document.createElement("iframe");
    frame.src = host.serverBaseUrl + "/hello";
    document.body.appendChild(frame);
    await sleep(500);
    const href = frame.contentWindow.location.href;  // throws once another origin loaded
    frame.remove();
    if (href !== "about:blank") throw new Error("frame shows " + href);
  });

  await check("the page cannot navigate away", async () => {
    window.location.assign("https://example.com/");
    await sleep(500);
    if (location.protocol !== "app:" || location.host !== "localhost") throw new Error("page is " + location.href);
  });

  const opened = () => host.invoke("plugin:selftest|opened", {});
  const waitFor = async (what, test) => {
    for (let i = 0; i < 100; i++) {
      const value = await test();
      if (value) return value;
      await sleep(50);
    }
    throw new Error(what);
  };
  const pendingCompose = () => JSON.parse(sessionStorage.getItem("kiv.compose") || "null");
  const stayedHome = (where) => {
    if (location.protocol !== "app:" || location.host !== "localhost") throw new Error(where + ": page is " + location.href);
  };

  await check("a mailto argument reaches the page as a new message", () =>
    waitFor("no pending message from the mailto argument", () => {
      const fields = pendingCompose();
      return fields && fields.to[0] === "someone@example.test" && fields.subject === "Hi there"
        ? JSON.stringify(fields) : null;
    }));

  await check("a link to another origin leaves the page where it was and reaches the opener", async () => {
    const link = document.createElement("a");
    link.href = "https://example.com/followed-link";
    link.textContent = "outside";
    document.body.appendChild(link);
    link.click();
    link.remove();
    await waitFor("the opener never got the link", async () =>
      (await opened()).includes("https://example.com/followed-link"));
    stayedHome("after the link");
  });

  await check("window.open to another origin opens no window and reaches the opener", async () => {
    const button = document.createElement("button");
    button.style.cssText = "position:fixed;left:0;top:0;width:120px;height:60px;z-index:2147483647";
    let popup = "not clicked";
    button.onclick = () => {
      popup = window.open("https://example.com/opened-window", "_blank");
    };
    document.body.appendChild(button);
    await sleep(100);
    await host.invoke("plugin:selftest|click", { x: 30, y: 30 });
    await waitFor("the opener never got the window's address (" + popup + ")", async () =>
      (await opened()).includes("https://example.com/opened-window"));
    button.remove();
    if (popup !== null) throw new Error("window.open returned " + popup);
    stayedHome("after window.open");
  });

  await check("an address the page goes to by itself is only cancelled", async () => {
    window.location.assign("https://example.com/unasked");
    await sleep(500);
    stayedHome("after the assignment");
    if ((await opened()).includes("https://example.com/unasked")) throw new Error("it reached the opener");
  });

  await check("inline script does not run in the page", async () => {
    const script = document.createElement("script");
    script.textContent = "window.__selftestInlineRan = true;";
    document.head.appendChild(script);
    await sleep(100);
    script.remove();
    if (window.__selftestInlineRan) throw new Error("the inline script ran");
  });

  await check("bridge calls from srcdoc frames are refused", async () => {
    const reach = "<script>parent.__CORVANE_HOST__.invoke('plugin:selftest|report', " +
      "{ name: 'a srcdoc frame reached the bridge', ok: false }); " +
      "fetch('/__corvane/invoke', { method: 'POST', body: 'x' }).then(() => document.title = 'sent');<\/script>";
    const plain = document.createElement("iframe");
    plain.srcdoc = reach;
    const sandboxed = document.createElement("iframe");
    sandboxed.setAttribute("sandbox", "allow-scripts");
    sandboxed.srcdoc = reach;
    document.body.append(plain, sandboxed);
    await sleep(700);
    // The frame's own fetch, driven from outside, is refused too.
    const answer = await plain.contentWindow.fetch("/__corvane/invoke", {
      method: "POST",
      headers: { "x-corvane-bridge": "0".repeat(64) },
      body: new Uint8Array(8),
    });
    const title = plain.contentDocument.title;
    plain.remove();
    sandboxed.remove();
    if (answer.status !== 403) throw new Error("a frame's call answered " + answer.status);
    if (title === "sent") throw new Error("the frame's script ran");
    return "403";
  });

  await check("a raw view shows in a sandboxed srcdoc frame with its own styles", async () => {
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-same-origin");
    frame.srcdoc = '<pre style="color: rgb(1, 2, 3)">Received: from raw\nSubject: raw view</pre>';
    document.body.appendChild(frame);
    const colour = await waitFor("the frame never showed", () => {
      const pre = frame.contentDocument && frame.contentDocument.querySelector("pre");
      return pre && pre.textContent.includes("raw view") ? getComputedStyle(pre).color : null;
    });
    frame.remove();
    stayedHome("after the raw view");
    if (colour !== "rgb(1, 2, 3)") throw new Error("inline style not applied: " + colour);
  });

  await check("the print view prints from its sandboxed frame by its own script", async () => {
    // The frame the interface's print view makes: opaque origin, its own
    // policy and one script allowed by nonce, which prints once loaded.
    const before = await host.invoke("plugin:selftest|prints", {});
    const nonce = "c2VsZnRlc3Qtbm9uY2U=";
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts allow-modals");
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.srcdoc = '<!doctype html><html><head><meta http-equiv="Content-Security-Policy" ' +
      'content="default-src \'none\'; style-src \'unsafe-inline\'; script-src \'nonce-' + nonce + '\'">' +
      '<script nonce="' + nonce + '">addEventListener("load",function(){print();});</script>' +
      "</head><body><h1>Printed</h1></body></html>";
    document.body.appendChild(frame);
    try {
      await waitFor("no print dialog was asked for", async () =>
        (await host.invoke("plugin:selftest|prints", {})) > before || null);
    } finally {
      frame.remove();
    }
    stayedHome("after printing");
  });

  await check("a data: image loads under the page's policy", async () => {
    const image = new Image();
    image.src = "data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==";
    await image.decode();
    if (image.naturalWidth !== 1) throw new Error("width " + image.naturalWidth);
  });

  await check("a second start hands its mailto address over and exits", async () => {
    const { status } = await host.invoke("plugin:selftest|second_instance", { args: ["mailto:second@example.test?subject=Again"] });
    if (status !== 0) throw new Error("the second start ended with " + status);
    return waitFor("the handed-over address never reached the page", () => {
      const fields = pendingCompose();
      return fields && fields.to[0] === "second@example.test" ? JSON.stringify(fields) : null;
    });
  });

  await host.invoke("plugin:selftest|exit", {});
})();
)JS";
