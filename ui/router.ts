// Addresses of the interface; each page module is loaded on its first visit.
import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'

const routes: RouteRecordRaw[] = [
  { path: '/', component: () => import('./pages/DashboardPage.vue') },
  { path: '/accounts', component: () => import('./pages/AccountsPage.vue') },
  { path: '/transactions', component: () => import('./pages/TransactionsPage.vue') },
  { path: '/contacts', component: () => import('./pages/ContactsPage.vue') },
  { path: '/loans', component: () => import('./pages/LoansDashboardPage.vue') },
  { path: '/loans/new', component: () => import('./pages/NewLoanPage.vue') },
  { path: '/loans/payment', component: () => import('./pages/AcceptPaymentPage.vue') },
  { path: '/updates', component: () => import('./pages/UpdatesPage.vue') },
  { path: '/write-check', component: () => import('./pages/WriteCheckPage.vue') },
  { path: '/queue', component: () => import('./pages/QueuePage.vue') },
  { path: '/paper-config', component: () => import('./pages/PaperConfigPage.vue') },
  { path: '/backup', component: () => import('./pages/BackupPage.vue') },
  { path: '/loans/:id(\\d+)', component: () => import('./pages/LoanDetailPage.vue') },
  { path: '/loans/statements', component: () => import('./pages/StatementsPage.vue') },
  { path: '/loans/receipts', component: () => import('./pages/ReceiptsPage.vue') },
]

export const router = createRouter({ history: createWebHashHistory(), routes })

// The start address is the page itself: "/" needs no "#/" after it. The
// history entry keeps its state, and an address without a hash reads as "/".
router.afterEach((to) => {
  if (to.fullPath === '/' && location.hash !== '')
    history.replaceState(history.state, '', location.pathname + location.search)
})
