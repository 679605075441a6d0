import { createApp } from 'vue'
import App from './App.vue'
import { router } from './router'
import { loadAppVersion, startUpdateTimers } from './composables/useUpdates'

const app = createApp(App)
app.use(router)
// Nothing reaches the user from here; uncaught failures go to the console.
app.config.errorHandler = (err) => {
  console.error(err)
}
router.onError((err) => {
  console.error(err)
})
app.mount('#app')
// The timers start together once the running version is known.
void loadAppVersion().then(startUpdateTimers)
