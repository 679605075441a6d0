// The sidebar's entries, in order.
export interface NavItem {
  path: string
  label: string
}

export const NAV_ITEMS: readonly NavItem[] = [
  { path: '/', label: 'Dashboard' },
  { path: '/write-check', label: 'Write Check' },
  { path: '/queue', label: 'Print Queue' },
  { path: '/transactions', label: 'Register' },
  { path: '/loans', label: 'Loans' },
  { path: '/contacts', label: 'Contacts' },
  { path: '/accounts', label: 'Accounts' },
  { path: '/paper-config', label: 'Paper Config' },
  { path: '/backup', label: 'Backup' },
  { path: '/updates', label: 'Updates' },
]
