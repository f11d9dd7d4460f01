import { copyWithToast } from "../toast";
import { CopyIcon } from "./icons";

export interface AddressChipProps {
  address: string;
  tooltip?: string;
}

/** An address in the monospace style; activating it copies the address. */
export function AddressChip({ address, tooltip = "Click to copy" }: AddressChipProps) {
  return (
    <button
      type="button"
      class="ip"
      title={tooltip}
      onClick={(ev) => {
        // Inside a peer row the click belongs to the chip alone.
        ev.stopPropagation();
        void copyWithToast(address);
      }}
    >
      <span class="ip-text">{address}</span>
      <CopyIcon />
    </button>
  );
}
