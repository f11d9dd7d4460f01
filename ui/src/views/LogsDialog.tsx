// Placeholder until the logs dialog lands.
export interface LogsDialogProps {
  onClose: () => void;
}

export function LogsDialog(_props: LogsDialogProps) {
  return <div class="modal-backdrop" />;
}
