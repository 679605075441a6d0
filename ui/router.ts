// Addresses of the interface; each page module is loaded on its first visit.
import { createRouter, createWebHashHistory, type RouteRecordRaw } from 'vue-router'

const routes: RouteRecordRaw[] = [{ path: '/contacts', component: () => import('./pages/ContactsPage.vue') }]

export const router = createRouter({ history: createWebHashHistory(), routes })
