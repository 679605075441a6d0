// The steps a backup and the rest of a restore go through, in order, as the page shows them.
export const BACKUP_STEPS = ['checking', 'sealing', 'writing'] as const
export type BackupStep = (typeof BACKUP_STEPS)[number]
export type OnStep = (step: BackupStep) => void
