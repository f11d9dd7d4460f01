// A modal box over the page: a backdrop that closes it when clicked, a dialog that takes the
// keyboard focus when it opens, keeps Tab inside itself and gives the focus back on close.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { wrapTab } from "./focus";

export interface ModalProps {
  /** The id of the element that names the dialog. */
  labelledBy: string;
  onClose: () => void;
  children: ComponentChildren;
}

export function Modal({ labelledBy, onClose, children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  // Where the last press started: a text selection dragged out of the box
  // ends in a click on the backdrop, which must not close the dialog.
  const pressOnBackdrop = useRef(false);

  useEffect(() => {
    // Keyboard focus moves into the dialog and goes back where it came from on close.
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.focus();
    return () => {
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(ev) => {
        pressOnBackdrop.current = ev.target === ev.currentTarget;
      }}
      onClick={(ev) => {
        if (ev.target === ev.currentTarget && pressOnBackdrop.current) onClose();
        pressOnBackdrop.current = false;
      }}
    >
      <div
        class="modal"
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        tabIndex={-1}
        onClick={(ev) => ev.stopPropagation()}
        // Modal: Tab and Shift+Tab go round the dialog's own controls, never to the page behind.
        onKeyDown={(ev) => {
          if (box.current) wrapTab(box.current, ev);
        }}
      >
        {children}
      </div>
    </div>
  );
}
