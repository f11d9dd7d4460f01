import { copyWithToast } from "../toast";
import { CopyIcon } from "./icons";
import { t } from "../i18n";

export interface AddressChipProps {
  address: string;
  tooltip?: string;
}

/**
 * An address in the monospace style; activating it (a click, Enter or Space) copies the address.
 * It is not a <button>: the web engine never starts a selection inside one, and the address must
 * stay selectable by dragging or a double click, so it is a focusable element with the button
 * role instead.
 */
export function AddressChip({ address, tooltip = t("Click to copy") }: AddressChipProps) {
  return (
    <span
      role="button"
      tabIndex={0}
      class="ip copy"
      title={tooltip}
      aria-label={t("Copy address {address}", { address })}
      onClick={(ev) => {
        // Inside a peer row the click belongs to the chip alone.
        ev.stopPropagation();
        // A double click or a drag selects the text: that copies nothing more than the first
        // click did.
        if (ev.detail > 1 || selectsWithin(ev.currentTarget)) return;
        void copyWithToast(address);
      }}
      onKeyDown={(ev) => {
        if (ev.key !== "Enter" && ev.key !== " ") return;
        // Space would scroll the view, and the keys belong to the chip alone.
        ev.preventDefault();
        ev.stopPropagation();
        if (!ev.repeat) void copyWithToast(address);
      }}
    >
      <span class="ip-text">{address}</span>
      <CopyIcon />
    </span>
  );
}

/** Whether the document's selection is a dragged range inside `el`. */
function selectsWithin(el: Element): boolean {
  const sel = el.ownerDocument.getSelection();
  return sel !== null && !sel.isCollapsed && el.contains(sel.anchorNode);
}
