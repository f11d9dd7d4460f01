// Stand-in page for builds without the real one: shows the status snapshot through the same
// two doors the real page uses, the "kova" message handler and window.__kova_emit.
const out = document.getElementById("status");

function show(text) {
  try {
    out.textContent = JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    out.textContent = text;
  }
}

window.__kova_emit = (name, payload) => {
  if (name === "status") show(payload);
};

window.webkit.messageHandlers.kova
  .postMessage({ cmd: "get_status", args: {} })
  .then(show, (error) => {
    out.textContent = "get_status failed: " + error.message;
  });
