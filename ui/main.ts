import { createApp } from 'vue'
import App from './App.vue'
import { router } from './router'
import { loadAppVersion, startUpdateTimers } from './composables/useUpdates'
import { reportUncaught } from './composables/useUncaught'
import { readRestartMark } from './composables/useRestartNotice'

// Before the router reads the address.
readRestartMark()
const app = createApp(App)
app.use(router)
// A failure that no page caught is shown, not only logged.
app.config.errorHandler = reportUncaught
router.onError(reportUncaught)
window.addEventListener('unhandledrejection', (event) => reportUncaught(event.reason))
app.mount('#app')
// The timers start together once the running version is known.
void loadAppVersion().then(startUpdateTimers)
